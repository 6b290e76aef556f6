// The size limit of a host string, and what it means for an encode: counts
// are signed 32-bit, so a string holds at most 2 GiB - 1 bytes, and so must
// the Base64 text an input turns into.
#pragma once

#include <cstdint>
#include <limits>

namespace kvzhost {

inline constexpr long long kHostStringLimit = std::numeric_limits<int32_t>::max();

// Exact length of the Base64 text of n bytes with break position p and a
// b-byte break string (lines of 4 * ceil(p/4) characters, a break after every
// full line), in 64 bits.
long long EncodedSize(long long n, int32_t p, long long b) noexcept;

// The working buffer the plug-in's encoders obtain for n bytes and a b-byte
// break string: (n div 50) * b + n * 1.5 + 200, summed in double precision
// and truncated. Its size is a 32-bit count as well, so it has the same limit.
long long EncodeWorkingBuffer(long long n, long long b) noexcept;

// The decoders' working buffer is the text's size plus this much.
inline constexpr long long kDecodeSlack = 20;
inline constexpr long long kMaxDecodableInput = kHostStringLimit - kDecodeSlack;

// The largest input whose encoding, and the working buffer for it, fit.
long long MaxEncodableInput(int32_t p, long long b) noexcept;

}  // namespace kvzhost
