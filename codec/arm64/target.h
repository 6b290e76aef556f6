// Whether this is an AArch64 build with the AArch64 kernel sets. Advanced
// SIMD (NEON) is part of every AArch64 processor and of the baseline the
// whole binary is compiled for, so the NEON set needs no target region; a
// set beyond it (SVE) opens one (codec/target_begin.h) and is chosen at
// run time from the kernel's hwcaps (arm64/features.cpp).
#pragma once

#if defined(__aarch64__) && defined(__ARM_NEON)
#define KVZ_ARM64_KERNELS 1
#else
#define KVZ_ARM64_KERNELS 0
#endif
