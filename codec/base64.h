// Base64 encoding with line breaks and lenient decoding, over raw bytes.
//
// Nothing here knows the host: these are plain functions over caller-owned
// buffers that allocate nothing. Counts are signed 32-bit, as the host passes
// them. A run may be observed through a ProgressSink (codec/progress.h),
// which changes nothing in the output.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/base64.h is baseline code: include it before the target region"
#endif

#include <cstdint>

#include "codec/progress.h"
#include "codec/sizes.h"

namespace kvz {

// The character for a 6-bit value v is Base64Alphabet[v].
inline constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr unsigned char kBase64Pad = '=';

// Encodes n source bytes into destination, with the b break bytes after every
// line of 4 * ceil(p/4) characters when b > 0 and p > 0. destination must hold
// EncodedLength(n, p, b) bytes; nothing is written beyond them and no
// terminator is added. Returns the count written; 0 for n <= 0, for bad
// arguments (null buffers, negative b, an output count that would not fit in
// 32 bits) and for a run the sink stopped.
int32_t Base64EncodeBytes(const unsigned char* source, int32_t n, unsigned char* destination, int32_t p,
                          const unsigned char* breakBytes, int32_t b,
                          const ProgressSink* sink = nullptr) noexcept;

// Decodes Base64 text leniently: characters outside the alphabet are passed
// over, missing padding is accepted, and a "=" in the third or fourth place of
// a group ends decoding. destination must hold DecodedCapacity(n) bytes;
// the bytes past the returned count, within those, may be overwritten.
// Returns the count written; 0 for empty or bad input and for a run the sink
// stopped.
int32_t Base64DecodeText(const unsigned char* text, int32_t n, unsigned char* destination,
                         const ProgressSink* sink = nullptr) noexcept;

}  // namespace kvz
