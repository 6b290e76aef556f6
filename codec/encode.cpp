// Base64EncodeBytes: checks the arguments and hands the run to the kernel
// set in use (codec/encode_driver.h holds the rules).
#include <limits>

#include "codec/base64.h"
#include "codec/encode_driver.h"
#include "codec/kernel_set.h"
#include "codec/portable/primitives.h"

namespace kvz {
namespace {

// Inputs up to this many bytes (without line breaks, plain) are encoded by
// the portable driver compiled in here: the call through the set would cost
// more than the work.
constexpr uint32_t kSmallInput = 64;

}  // namespace

int32_t Base64EncodeBytes(const unsigned char* source, int32_t n, unsigned char* destination, int32_t p,
                          const unsigned char* breakBytes, int32_t b, const ProgressSink* sink) noexcept {
    if (n == 0 && sink == nullptr) return 0;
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
    if (sink == nullptr && !breaking && static_cast<uint32_t>(n) <= kSmallInput) {
        return static_cast<int32_t>(kernels::Encoder<kernels::PortablePrimitives, false>(arguments, nullptr).Run());
    }
    return static_cast<int32_t>(kernels::ActiveKernels().encode(arguments, sink));
}

}  // namespace kvz
