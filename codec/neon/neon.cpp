// The NEON kernel set of AArch64: the drivers compiled over the NEON
// primitives. NEON is part of the AArch64 baseline, so it needs no target
// region of its own.
#include "codec/arm64/target.h"
#define KVZ_SET neon
#define KVZ_TARGET_ISA "+simd"
#define KVZ_SET_PRIMITIVES NeonPrimitives
#define KVZ_SET_IN_BASELINE 1
#include "codec/set_entry.h"
