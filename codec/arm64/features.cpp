// The AArch64 processor's features. Advanced SIMD is part of the baseline
// this build is compiled for; what lies beyond it (SVE) the Linux kernel
// reports in its hwcaps, which other systems do not have: there only the
// baseline is used.
#include "codec/arm64/target.h"

#if KVZ_ARM64_KERNELS

#include "codec/features.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace kvz::kernels {

Features ReadFeatures() noexcept {
    Features f{Feature::kAsimd};
#if defined(__linux__)
    // HWCAP_SVE of <asm/hwcap.h>, spelled out for C libraries that lack it.
    constexpr unsigned long kHwcapSve = 1ul << 22;
    if ((getauxval(AT_HWCAP) & kHwcapSve) != 0) f = f | Features{Feature::kSve};
#endif
    return f;
}

}  // namespace kvz::kernels

#endif
