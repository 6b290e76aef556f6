// Builds for processors without vector kernel sets read no features: the
// portable set needs none.
#include "codec/features.h"

namespace kvz::kernels {

Features ReadFeatures() noexcept { return {}; }

}  // namespace kvz::kernels
