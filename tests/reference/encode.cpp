// The reference encoder: one group of three bytes at a time, one character at
// a time, with the line counter exactly as the rules give it.
#include <cstdint>
#include <utility>

#include "observed_steps.h"
#include "reference_codec.h"

namespace reference {
namespace {

// Returns false when the observer stopped the run.
bool EncodeInto(std::string_view bytes, int32_t p, std::string_view breakString, Observer* observer,
                std::string& out) {
    const int64_t n = static_cast<int64_t>(bytes.size());
    const int64_t b = static_cast<int64_t>(breakString.size());
    const bool breaking = b > 0 && p > 0;
    auto byteAt = [&](int64_t k) -> unsigned { return k < n ? static_cast<unsigned char>(bytes[k]) : 0u; };

    detail::RunStart(observer);
    int64_t lineCounter = 0;
    for (int64_t i = 0; i < n; i += 3) {
        if (detail::RunCheckpoint(observer, i, n)) return false;
        const unsigned x0 = byteAt(i);
        const unsigned x1 = byteAt(i + 1);
        const unsigned x2 = byteAt(i + 2);
        out += detail::AlphabetChar(x0 >> 2);
        out += detail::AlphabetChar(((x0 & 0x03) << 4) | (x1 >> 4));
        out += i + 1 < n ? detail::AlphabetChar(((x1 & 0x0F) << 2) | (x2 >> 6)) : '=';
        out += i + 2 < n ? detail::AlphabetChar(x2 & 0x3F) : '=';
        if (breaking) {
            lineCounter += 4;
            if (lineCounter >= p) {
                out += breakString;
                lineCounter = 0;
            }
        }
    }
    detail::RunDone(observer);
    return true;
}

}  // namespace

std::string Encode(std::string_view bytes, int32_t p, std::string_view breakString) {
    std::string out;
    EncodeInto(bytes, p, breakString, nullptr, out);
    return out;
}

ObservedResult EncodeObserved(std::string_view bytes, int32_t p, std::string_view breakString, Observer& observer) {
    std::string out;
    const bool completed = EncodeInto(bytes, p, breakString, &observer, out);
    return detail::Outcome(completed, std::move(out));
}

}  // namespace reference
