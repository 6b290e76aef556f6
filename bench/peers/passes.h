// The passes the peer libraries lack, added around their calls so that they
// do the workloads ours does: a line pass after an encode, a strip pass
// before a decode. Each comes in the instruction set of the row it is
// measured in (passes_avx512.cpp, passes_avx2.cpp), so that a peer is held
// to what it could do on that set, not to portable code.
#pragma once

#include <cstddef>

namespace kvz::bench::peers {

// The workloads' lines: 76 characters, then CR LF.
inline constexpr size_t kLineChars = 76;
inline constexpr size_t kLineBytes = 57;  // the raw bytes of one full line

// Bytes a strip pass may write past the count it returns.
inline constexpr size_t kStripSlack = 64;

// The bytes stripGarbage keeps, by nibbles: byte c is in the alphabet or "="
// when kKeepByLowNibble[c & 15] & kKeepByHighNibble[c >> 4] is not zero (one
// bit for each high nibble from 2 to 7; none for bytes of 0x80 and more).
inline constexpr unsigned char kKeepByLowNibble[16] = {0x2A, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E,
                                                       0x3E, 0x3E, 0x3C, 0x15, 0x14, 0x16, 0x14, 0x15};
inline constexpr unsigned char kKeepByHighNibble[16] = {0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20,
                                                        0, 0, 0,    0,    0,    0,    0,    0};

struct Passes {
    const char* name;
    // Copies `count` characters of unbroken text to `out` in lines of 76,
    // CR LF after every full line; returns the bytes written.
    size_t (*breakLines)(const unsigned char* text, size_t count, unsigned char* out) noexcept;
    // Copies the bytes of [in, in + n) to `out`, leaving out CR and LF
    // (stripLineBreaks) or every byte outside the Base64 alphabet and "="
    // (stripGarbage); returns the bytes kept. May write up to kStripSlack
    // bytes past them.
    size_t (*stripLineBreaks)(const unsigned char* in, size_t n, unsigned char* out) noexcept;
    size_t (*stripGarbage)(const unsigned char* in, size_t n, unsigned char* out) noexcept;
};

// AVX-512 (BW, VBMI2): vpcompressb into a register, one 64-byte store.
extern const Passes kAvx512Passes;
// AVX2: a left-pack of 8 bytes at a time through a 256-entry pshufb table.
extern const Passes kAvx2Passes;

}  // namespace kvz::bench::peers
