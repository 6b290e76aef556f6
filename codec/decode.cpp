// Base64DecodeText: checks the arguments and hands the run to the kernel
// set in use (codec/decode_driver.h holds the rules).
#include "codec/base64.h"
#include "codec/decode_driver.h"
#include "codec/kernel_set.h"
#include "codec/portable/primitives.h"

namespace kvz {
namespace {

// Texts up to this many characters (plain runs) are decoded by the portable
// driver compiled in here: the call through the set would cost more than
// the work.
constexpr uint32_t kSmallText = 96;

}  // namespace

int32_t Base64DecodeText(const unsigned char* text, int32_t n, unsigned char* destination,
                         const ProgressSink* sink) noexcept {
    if (n == 0 && sink == nullptr) return 0;
    if (n > 0 && (text == nullptr || destination == nullptr)) return 0;
    const kernels::DecodeArguments arguments{text, n > 0 ? static_cast<size_t>(n) : 0, destination};
    if (sink == nullptr && static_cast<uint32_t>(n) <= kSmallText) {
        if (n <= 0) return 0;
        return static_cast<int32_t>(kernels::Decoder<kernels::PortablePrimitives, false>(arguments, nullptr).Run());
    }
    return static_cast<int32_t>(kernels::ActiveKernels().decode(arguments, sink));
}

}  // namespace kvz
