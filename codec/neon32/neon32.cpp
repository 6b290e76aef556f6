// The NEON kernel set of 32-bit ARM: the drivers compiled for NEON over its
// primitives, chosen where the kernel's hwcaps report NEON.
#include "codec/arm/target.h"
#define KVZ_SET neon32
#define KVZ_TARGET_ISA "fpu=neon"
#define KVZ_SET_PRIMITIVES Neon32Primitives
#include "codec/set_entry.h"
