// The AVX-512 kernel set: the drivers compiled for AVX-512 (F, BW, VL, VBMI,
// VBMI2; codec/avx512/isa.h) over its primitives (codec/avx512/primitives.h).
#include "codec/avx512/isa.h"
#include "codec/x86/target.h"
#define KVZ_SET avx512
#define KVZ_TARGET_ISA KVZ_AVX512_ISA
#define KVZ_SET_PRIMITIVES Avx512Primitives
#include "codec/set_entry.h"
