// Base64DecodeText: checks the arguments and hands the run to the kernel
// set in use (codec/decode_driver.h holds the rules).
#include "codec/base64.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"

namespace kvz {
namespace {

// Texts up to this many characters (plain runs) are decoded here by the
// same group rules: the call through the set would cost more than the work.
constexpr uint32_t kSmallText = 96;

// Everything but short plain text: kept out of line, so that a short call
// does not pay for its frame.
[[gnu::noinline]] int32_t DecodeThroughSet(const unsigned char* text, int32_t n, unsigned char* destination,
                                           const ProgressSink* sink) noexcept {
    if (n > 0 && (text == nullptr || destination == nullptr)) return 0;
    const kernels::DecodeArguments arguments{text, n > 0 ? static_cast<size_t>(n) : 0, destination};
    return static_cast<int32_t>(kernels::ActiveKernels().decode(arguments, sink));
}

}  // namespace

int32_t Base64DecodeText(const unsigned char* text, int32_t n, unsigned char* destination,
                         const ProgressSink* sink) noexcept {
    if (n == 0 && sink == nullptr) return 0;
    const auto total = static_cast<size_t>(static_cast<uint32_t>(n));
    if (sink == nullptr && total <= kSmallText) {
        // Short text of a plain run: by the rules, with nothing to set up
        // and nothing to call.
        if (n == 0 || text == nullptr || destination == nullptr) return 0;
        return static_cast<int32_t>(rules::DecodeShortText(text, total, destination));
    }
    return DecodeThroughSet(text, n, destination, sink);
}

}  // namespace kvz
