// The 32-bit ARM processor's features. Debian's armhf baseline is ARMv7
// with VFPv3 and no promise of NEON; the Linux kernel reports NEON in its
// hwcaps, which other systems do not have: there only the baseline is used.
#include "codec/features.h"

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace kvz::kernels {

Features ReadFeatures() noexcept {
    Words words{};
#if defined(__linux__)
    words[static_cast<size_t>(Word::kArmHwcap)] = getauxval(AT_HWCAP);
#endif
    return FeaturesReported(words);
}

}  // namespace kvz::kernels
