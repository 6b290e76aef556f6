// The NEON kernel set: the drivers compiled over the NEON primitives. NEON is
// part of the AArch64 baseline, so no part of this file needs a target
// region of its own.
#include "codec/arm64/target.h"

#if KVZ_ARM64_KERNELS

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

// The descriptor codec/sets.def names (extern: a const would be this file's own).
extern const KernelSet kNeonKernels;
const KernelSet kNeonKernels = {"neon", {Feature::kAsimd}, Encode, Decode};

}  // namespace kvz::kernels

#endif
