// Base64DecodeText: checks the arguments and hands the run to the kernel
// set in use (codec/decode_driver.h holds the rules).
#include "codec/base64.h"
#include "codec/group_rules.h"
#include "codec/kernel_set.h"

namespace kvz {

int32_t Base64DecodeText(const unsigned char* text, int32_t n, unsigned char* destination,
                         const ProgressSink* sink) noexcept {
    if (sink == nullptr) {
        // A plain run, the most common call: straight to the set.
        if (n <= 0 || text == nullptr || destination == nullptr) return 0;
        const kernels::KernelSet& set = kernels::ActiveKernels();
        const auto count = static_cast<size_t>(n);
        if (count <= set.rulesDecodeUpTo) return static_cast<int32_t>(rules::DecodeShortText(text, count, destination));
        return static_cast<int32_t>(set.decodePlain(text, count, destination));
    }
    if (n > 0 && (text == nullptr || destination == nullptr)) return 0;
    const kernels::DecodeArguments arguments{text, n > 0 ? static_cast<size_t>(n) : 0, destination};
    return static_cast<int32_t>(kernels::ActiveKernels().decode(arguments, sink));
}

}  // namespace kvz
