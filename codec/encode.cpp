// Base64EncodeBytes: checks the arguments and hands the run to the kernel
// set in use (codec/encode_driver.h holds the rules).
#include <limits>

#include "codec/base64.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"
#include "codec/sizes.h"

namespace kvz {
namespace {

// Inputs up to this many bytes (without line breaks, plain) are encoded
// here from the same group rules: the call through the set would cost more
// than the work.
constexpr uint32_t kSmallInput = 64;

// Everything but short unbroken input: kept out of line, so that a short
// call does not pay for its frame.
[[gnu::noinline]] int32_t EncodeThroughSet(const unsigned char* source, int32_t n, unsigned char* destination,
                                           int32_t p, const unsigned char* breakBytes, int32_t b,
                                           const ProgressSink* sink) noexcept {
    const int64_t length = EncodedLength(n < 0 ? 0 : n, p, b);
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) return 0;
    if (n > 0 && (source == nullptr || destination == nullptr)) return 0;
    const bool breaking = BreakingOn(p, b);
    if (breaking && breakBytes == nullptr) return 0;
    const kernels::EncodeArguments arguments{source,
                                             n > 0 ? static_cast<size_t>(n) : 0,
                                             destination,
                                             static_cast<size_t>(length),
                                             breaking ? static_cast<size_t>(LineGroups(p)) : 0,
                                             breakBytes,
                                             breaking ? static_cast<size_t>(b) : 0};
    return static_cast<int32_t>(kernels::ActiveKernels().encode(arguments, sink));
}

}  // namespace

int32_t Base64EncodeBytes(const unsigned char* source, int32_t n, unsigned char* destination, int32_t p,
                          const unsigned char* breakBytes, int32_t b, const ProgressSink* sink) noexcept {
    if (n == 0 && sink == nullptr) return 0;
    // Short unbroken input of a plain run: the groups one by one and the
    // last partial group, with nothing to set up and nothing to call.
    if (sink == nullptr && static_cast<uint32_t>(n) <= kSmallInput && !BreakingOn(p, b)) {
        if (n == 0 || source == nullptr || destination == nullptr || b < 0) return 0;
        return static_cast<int32_t>(rules::EncodeShortInput(source, static_cast<size_t>(n), destination));
    }
    return EncodeThroughSet(source, n, destination, p, breakBytes, b, sink);
}

}  // namespace kvz
