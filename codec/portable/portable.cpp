// The portable kernel set: the drivers over the scalar primitives. It needs
// nothing of the processor, and is the one every other set falls back on.
#include "codec/decode_driver.h"
#include "codec/encode_driver.h"
#include "codec/portable/primitives.h"

namespace kvz::kernels {
namespace {

size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<PortablePrimitives>(arguments, sink);
}

size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<PortablePrimitives>(arguments, sink);
}

}  // namespace

// The descriptor codec/sets.def names (extern: a const would be this file's own).
extern const KernelSet kPortableKernels;
const KernelSet kPortableKernels = {"portable", {}, Encode, Decode};

}  // namespace kvz::kernels
