// The inputs every benchmark shares, made once: random bytes and the texts
// of the decoding workloads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvz::bench {

// Page-aligned, so that every benchmark (memcpy included) sees its buffers
// at the same offsets within a page: memcpy on some CPUs is many times
// slower when source and destination sit at certain distances apart.
struct Buffer {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    const unsigned char* data() const { return bytes; }
    unsigned char* data() { return bytes; }
};

// Raw bytes of the large and the in-cache workloads.
inline constexpr size_t kLarge = size_t{64} << 20;
inline constexpr size_t kInCache = size_t{48} << 10;

const Buffer& RandomBytes(size_t n);

enum class TextShape { Clean, Lines76, Garbage10 };

// The Base64 text of RandomBytes(n) in the given shape: padded, in 76-column
// CR LF lines, or with 10% of its characters garbage (spaces, punctuation
// other than "=", bytes 0x80 to 0xFF) at random places.
const Buffer& Text(size_t n, TextShape shape);

// Output room for the encoder and the decoder, touched once so that no
// page fault lands inside a measurement.
unsigned char* OutputBuffer(size_t size);

}  // namespace kvz::bench
