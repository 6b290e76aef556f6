// The AArch64 processor's features. Advanced SIMD is part of the baseline
// this build is compiled for; what lies beyond it (SVE) the Linux kernel
// reports in its hwcaps, which other systems do not have: there only the
// baseline is used.
#include "codec/features.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace kvz::kernels {

Features ReadFeatures() noexcept {
    Words words{};
    words[static_cast<size_t>(Word::kArm64Baseline)] = 1;
#if defined(__linux__)
    words[static_cast<size_t>(Word::kArm64Hwcap)] = getauxval(AT_HWCAP);
#endif
    return FeaturesReported(words);
}

}  // namespace kvz::kernels
