// The size limit of a host string, and what it means for an encode: counts
// are signed 32-bit, so a string holds at most 2 GiB - 1 bytes, and so must
// the Base64 text an input turns into and the plug-in's scratch for it. The
// formulas themselves are the codec's (codec/sizes.h).
#pragma once

#include "codec/sizes.h"

namespace kvzhost {

inline constexpr long long kHostStringLimit = kvz::kMaxCount;
using kvz::kDecodeSlack;
using kvz::kMaxDecodableInput;
using kvz::MaxEncodableInput;

// Exact length of the Base64 text of n bytes with break position p and a
// b-byte break string.
inline long long EncodedSize(long long n, int32_t p, long long b) noexcept { return kvz::EncodedLength(n, p, b); }

// The working buffer the plug-in's encoders obtain for n bytes and a b-byte
// break string.
inline long long EncodeWorkingBuffer(long long n, long long b) noexcept { return kvz::EncodeScratchSize(n, b); }

}  // namespace kvzhost
