// The AVX2 kernel set: the drivers compiled for AVX2 over its primitives
// (codec/avx2/primitives.h).
#include "codec/x86/target.h"
#define KVZ_SET avx2
#define KVZ_TARGET_ISA "avx2"
#define KVZ_SET_PRIMITIVES Avx2Primitives
#include "codec/set_entry.h"
