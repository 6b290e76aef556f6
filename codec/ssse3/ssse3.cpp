// The SSSE3 kernel set: the drivers compiled for SSSE3 over its primitives.
#include "codec/x86/target.h"
#define KVZ_SET ssse3
#define KVZ_TARGET_ISA "ssse3"
#define KVZ_SET_PRIMITIVES Ssse3Primitives
#include "codec/set_entry.h"
