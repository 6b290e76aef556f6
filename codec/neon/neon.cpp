// The NEON kernel set: the drivers compiled over the NEON primitives. NEON is
// part of the AArch64 baseline, so no part of this file needs a target of
// its own.
#include "codec/neon/target.h"

#if KVZ_NEON_KERNELS

#include "codec/decode_driver.h"
#include "codec/encode_driver.h"
#include "codec/neon/primitives.h"

namespace kvz::kernels {

namespace {

size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<NeonPrimitives>(arguments, sink);
}

size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<NeonPrimitives>(arguments, sink);
}

}  // namespace

const KernelSet kNeonKernels = {"neon", Encode, Decode};

}  // namespace kvz::kernels

#endif
