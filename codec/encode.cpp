// Base64EncodeBytes: checks the arguments and hands the run to the kernel
// set in use (codec/encode_driver.h holds the rules).
#include <cstring>
#include <limits>

#include "codec/base64.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"
#include "codec/tables.h"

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
    const bool breaking = b > 0 && p > 0;
    if (breaking && breakBytes == nullptr) return 0;
    const kernels::EncodeArguments arguments{source,
                                             n > 0 ? static_cast<size_t>(n) : 0,
                                             destination,
                                             static_cast<size_t>(length),
                                             breaking ? static_cast<size_t>((int64_t{p} + 3) / 4) : 0,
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
    if (sink == nullptr && static_cast<uint32_t>(n) <= kSmallInput && (b <= 0 || p <= 0)) {
        if (n == 0 || source == nullptr || destination == nullptr || b < 0) return 0;
        unsigned char* d = destination;
        // Counted down rather than divided by three: for a few bytes the
        // division's latency is most of the call.
        size_t left = static_cast<size_t>(n);
        // Each pair copied straight from the table as a store of its own:
        // merged into one store of four, a group would also wait for the
        // merge.
        for (; left >= 3; left -= 3, source += 3, d += 4) {
            const uint32_t v = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
            std::memcpy(d, tables::kEncodePair[v >> 12].data(), 2);
            std::memcpy(d + 2, tables::kEncodePair[v & 0xFFF].data(), 2);
        }
        if (left == 0) return static_cast<int32_t>(d - destination);
        // The last group of one or two bytes, padded with "=": its first two
        // characters are one 12-bit pair, a single look-up.
        const unsigned x = (unsigned{source[0]} << 8) | (left > 1 ? source[1] : 0u);
        std::memcpy(d, tables::kEncodePair[x >> 4].data(), 2);
        d[2] = left > 1 ? static_cast<unsigned char>(Base64Alphabet[(x & 0x0F) << 2]) : kBase64Pad;
        d[3] = kBase64Pad;
        return static_cast<int32_t>(d + 4 - destination);
    }
    return EncodeThroughSet(source, n, destination, p, breakBytes, b, sink);
}

}  // namespace kvz
