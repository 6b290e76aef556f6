// Base64EncodeBytes: checks the arguments and hands the run to the kernel
// set in use (codec/encode_driver.h holds the rules).
#include <limits>

#include "codec/base64.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"
#include "codec/sizes.h"

namespace kvz {
namespace {

// Every run but a plain one without breaks: kept out of line, so that the
// most common call does not pay for its frame.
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
    if (sink == nullptr && !BreakingOn(p, b)) {
        // A plain run without breaks: straight to the set, nothing to set up.
        if (n <= 0 || n > kLongestUnbrokenInput || source == nullptr || destination == nullptr || b < 0) return 0;
        const kernels::KernelSet& set = kernels::ActiveKernels();
        const auto count = static_cast<size_t>(n);
        if (count <= set.rulesEncodeUpTo) return static_cast<int32_t>(rules::EncodeShortInput(source, count, destination));
        return static_cast<int32_t>(set.encodePlain(source, count, destination));
    }
    return EncodeThroughSet(source, n, destination, p, breakBytes, b, sink);
}

}  // namespace kvz
