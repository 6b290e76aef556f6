// The AVX-512 kernel set, for the dispatch.
#pragma once

#include "codec/avx512/target.h"

#if KVZ_AVX512_KERNELS
#include "codec/kernels/kernels.h"

namespace kvz::kernels {
extern const KernelSet kAvx512Kernels;
}  // namespace kvz::kernels
#endif
