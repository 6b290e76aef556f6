// The AVX2 kernel set: the drivers compiled for AVX2 over its primitives
// (codec/avx2/primitives.h).
#include "codec/x86/target.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

// Everything shared with the rest of the program is included before the
// target region, so that it stays compiled for the baseline.
#include "codec/driver_support.h"
#include "codec/x86/simd_tables.h"

KVZ_TARGET_BEGIN("avx2")
#include "codec/avx2/primitives.h"
#include "codec/decode_driver.h"
#include "codec/encode_driver.h"

namespace kvz::kernels {
namespace {

KVZ_ALIGN_STACK size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<Avx2Primitives>(arguments, sink);
}

KVZ_ALIGN_STACK size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<Avx2Primitives>(arguments, sink);
}

}  // namespace

const KernelSet kAvx2Kernels = {"avx2", Encode, Decode};

}  // namespace kvz::kernels
KVZ_TARGET_END

#endif
