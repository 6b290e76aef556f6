// Every size formula of the codec and of the calls around it: how long the
// text of n bytes is, how much scratch the methods obtain, how many bytes a
// text can decode to. The host binding, kvzhost, the tests and the
// benchmarks all size their buffers from here.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/sizes.h is baseline code: include it before the target region"
#endif

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kvz {

inline constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();

// Lines are broken when both the break position p and the break string's
// length b are positive.
constexpr bool BreakingOn(int64_t p, int64_t b) noexcept { return b > 0 && p > 0; }

// Groups on a full line for break position p > 0: ceil(p/4), so a line holds
// 4 * ceil(p/4) characters.
constexpr int64_t LineGroups(int64_t p) noexcept { return (p + 3) / 4; }

// The usual line: 76 characters, then CR LF. The drivers' loops have its
// shape compiled in.
inline constexpr int32_t kUsualLineLength = 76;
inline constexpr int32_t kUsualBreakLength = 2;

// Exact number of characters Base64EncodeBytes writes for n bytes with break
// position p and a b-byte break string: 4G + b * floor(G / LineGroups(p))
// with G = ceil(n/3) when breaking is on, else 4G. Computed in 64 bits, so
// any n up to 2^40 or so is exact; n, b < 0 give -1.
// The characters of n bytes without breaks: four for every group of three
// and for a last partial group.
// (Forced inline, as every formula the drivers use: a copy emitted inside a
// set's target region could be the one the linker keeps for every caller.)
[[gnu::always_inline]] constexpr size_t EncodedUnbroken(size_t n) noexcept { return (n + 2) / 3 * 4; }

constexpr int64_t EncodedLength(int64_t n, int32_t p, int64_t b) noexcept {
    if (n < 0 || b < 0) return -1;
    int64_t length = static_cast<int64_t>(EncodedUnbroken(static_cast<size_t>(n)));
    if (BreakingOn(p, b)) length += b * (length / 4 / LineGroups(p));
    return length;
}

// The longest input whose text without breaks fits a signed 32-bit count.
inline constexpr int32_t kLongestUnbrokenInput = static_cast<int32_t>((kMaxCount / 4) * 3);
static_assert(EncodedLength(kLongestUnbrokenInput, 0, 0) <= kMaxCount &&
              EncodedLength(int64_t{kLongestUnbrokenInput} + 1, 0, 0) > kMaxCount);

// The traditional scratch size of the encoding methods:
// (n div 50) * b + n * 1.5 + 200.0 summed in double precision and truncated
// towards zero. Returned in 64 bits so that callers can see when it does not
// fit a signed 32-bit count; n, b < 0 give -1.
constexpr int64_t EncodeScratchSize(int64_t n, int64_t b) noexcept {
    if (n < 0 || b < 0) return -1;
    const double size = static_cast<double>(n / 50) * static_cast<double>(b) + static_cast<double>(n) * 1.5 + 200.0;
    return static_cast<int64_t>(size);
}

// The most bytes Base64DecodeText can write for n text bytes: three for every
// four characters and one or two for a trailing two or three. Never above n.
// The bytes that n alphabet characters make: three for every four, and one
// or two for a trailing two or three (a lone character makes none).
[[gnu::always_inline]] constexpr size_t DecodedBytes(size_t n) noexcept {
    const size_t rest = n % 4;
    return n / 4 * 3 + (rest == 0 ? 0 : rest - 1);
}

constexpr int32_t DecodedCapacity(int32_t n) noexcept {
    return n <= 0 ? 0 : static_cast<int32_t>(DecodedBytes(static_cast<size_t>(n)));
}

// Bytes of scratch the encoding methods take: the larger of the traditional
// EncodeScratchSize and the exact output count, so that short lines or long
// break strings never overrun it. -1 when either does not fit in a signed
// 32-bit count.
constexpr int64_t EncodeBufferSize(int64_t n, int32_t breakposition, int64_t b) noexcept {
    const int64_t traditional = EncodeScratchSize(n, b);
    const int64_t exact = EncodedLength(n, breakposition, b);
    if (traditional < 0 || exact < 0 || traditional > kMaxCount || exact > kMaxCount) return -1;
    return std::max(traditional, exact);
}

// The decoding methods' scratch: the text's size plus this much.
inline constexpr int64_t kDecodeSlack = 20;

// n + 20, computed without overflow; -1 when it does not fit.
constexpr int64_t DecodeBufferSize(int64_t n) noexcept {
    if (n < 0) return -1;
    const int64_t size = n + kDecodeSlack;
    return size > kMaxCount ? -1 : size;
}

// The largest text a decoding method takes: its scratch must fit a count.
inline constexpr int64_t kMaxDecodableInput = kMaxCount - kDecodeSlack;

// The largest input whose text and encoding scratch both fit a signed 32-bit
// count, for break position p and a b-byte break string. Both grow with n,
// so the last n that fits is found by bisection.
constexpr int64_t MaxEncodableInput(int32_t p, int64_t b) noexcept {
    int64_t fits = 0;
    int64_t tooLarge = kMaxCount + 1;
    while (tooLarge - fits > 1) {
        const int64_t middle = fits + (tooLarge - fits) / 2;
        (EncodeBufferSize(middle, p, b) >= 0 ? fits : tooLarge) = middle;
    }
    return fits;
}

}  // namespace kvz
