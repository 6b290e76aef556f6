// Whether this build has the NEON set. Every AArch64 processor has NEON, so
// the set is chosen when the code is compiled, not by reading the CPU; the
// portable set stays beside it for the tests.
#pragma once

#if defined(__aarch64__) && defined(__ARM_NEON)
#define KVZ_NEON_KERNELS 1
#else
#define KVZ_NEON_KERNELS 0
#endif

#if KVZ_NEON_KERNELS
#include "codec/kernel_set.h"

namespace kvz::kernels {
extern const KernelSet kNeonKernels;
}  // namespace kvz::kernels
#endif
