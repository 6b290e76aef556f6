// How much scratch a call takes for its result: the global methods and the
// class size their buffers here (and the benchmark's bound of a call).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "codec/base64.h"

namespace kvz::host {

// Bytes of scratch the encoder takes: the larger of the traditional
// EncodeScratchSize and the exact output count, so that short lines or long
// break strings never overrun it. -1 when either does not fit in a signed
// 32-bit count.
inline int64_t EncodeBufferSize(int32_t n, int32_t breakposition, int32_t b) noexcept {
    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    const int64_t traditional = EncodeScratchSize(n, b);
    const int64_t exact = EncodedLength(n, breakposition, b);
    if (traditional < 0 || exact < 0 || traditional > kMaxCount || exact > kMaxCount) return -1;
    return std::max(traditional, exact);
}

// n + 20, computed without overflow; -1 when it does not fit.
inline int64_t DecodeBufferSize(int32_t n) noexcept {
    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    constexpr int64_t kDecodeSlack = 20;
    if (n < 0) return -1;
    const int64_t size = int64_t{n} + kDecodeSlack;
    return size > kMaxCount ? -1 : size;
}

}  // namespace kvz::host
