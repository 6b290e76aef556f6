// The block algorithms of the AVX-512 set, 64 characters a block.
//
// Encoding: vpermb gathers the 48 bytes of 16 groups into one 32-bit lane per
// group, vpmultishiftqb cuts out the four 6-bit fields of each lane, and one
// vpermb over the 64-character alphabet translates them (vpermb reads only
// the low six bits of each index, so the fields need no masking).
//
// Decoding: vpermi2b translates 64 characters at once through a 128-entry
// table that also marks the characters outside the alphabet; vpmaddubsw and
// vpmaddwd join four 6-bit values into 24 bits per lane, and vpermb compacts
// the lanes into 48 bytes. vpcompressb drops the characters outside the
// alphabet from a block.
//
// Nothing here knows lines, "=" rules or checkpoints: these are the pieces
// the set's primitives (codec/avx512/primitives.h) are made of. Included
// inside the set's target region only, after everything it includes.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "codec/base64.h"
#include "codec/tables.h"

namespace kvz::avx512 {

// The tables are plain arrays, read with no function call: in the 32-bit
// build GCC does not inline functions compiled for the baseline (such as
// std::array's members) into code of the wider target.
struct alignas(64) Table64 {
    uint8_t bytes[64];
};
struct alignas(64) Table128 {
    uint8_t bytes[128];
};

inline __m512i LoadTable(const uint8_t* table) noexcept { return _mm512_loadu_si512(table); }

// A block of one repeated 64-bit pattern. The constants are loaded from
// memory rather than set from immediates: GCC rebuilds a set1 inside the
// loops from a general register, and moves from those to vector registers
// are scarce.
struct alignas(64) Repeated {
    uint64_t lanes[8] = {};
    constexpr explicit Repeated(uint64_t pattern) {
        for (uint64_t& lane : lanes) lane = pattern;
    }
};

inline __m512i Load(const Repeated& r) noexcept {
    __m512i v = _mm512_load_si512(r.lanes);
#if defined(__i386__)
    // The 32-bit build has eight vector registers, too few to keep the
    // constants in: hiding the value makes GCC load it from memory where it
    // is used, rather than rebuild it from an immediate each time.
    __asm__("" : "+v"(v));
#endif
    return v;
}

inline constexpr uint64_t EveryByte(uint8_t b) { return 0x0101010101010101ULL * b; }

// vpermb and vpmultishiftqb, written as their zero-masked forms with every
// lane selected (the same instructions): GCC 12's plain intrinsics pass an
// undefined vector that -Wmaybe-uninitialized reports.
inline __m512i PermuteBytes(__m512i indices, __m512i table) noexcept {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, indices, table);
}

inline __m512i MultiShift(__m512i shifts, __m512i lanes) noexcept {
    return _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shifts, lanes);
}

// Encoding

inline constexpr Table64 kEncodeShuffle = [] {
    // Group g's bytes b0 b1 b2 as b1 b0 b2 b1 in lane g: read as a 32-bit
    // little-endian word, the four fields then start at bits 10, 4, 22, 16.
    Table64 t{};
    for (int g = 0; g < 16; ++g) {
        t.bytes[4 * g] = static_cast<uint8_t>(3 * g + 1);
        t.bytes[4 * g + 1] = static_cast<uint8_t>(3 * g);
        t.bytes[4 * g + 2] = static_cast<uint8_t>(3 * g + 2);
        t.bytes[4 * g + 3] = static_cast<uint8_t>(3 * g + 1);
    }
    return t;
}();

// Where vpmultishiftqb takes each character's field from, per 64-bit lane
// (two groups): 10, 4, 22, 16 and the same plus 32.
inline constexpr Repeated kEncodeFieldShifts{0x3036242a1016040aULL};

// The 64 characters of 16 groups laid out one to a lane as kEncodeShuffle
// lays them.
inline __m512i EncodeLanes(__m512i lanes) noexcept {
    const __m512i fields = MultiShift(Load(kEncodeFieldShifts), lanes);
    return PermuteBytes(fields, _mm512_loadu_si512(Base64Alphabet));
}

// The 64 characters of the 16 groups in bytes 0..47 of `bytes`.
inline __m512i EncodeBlock(__m512i bytes) noexcept {
    return EncodeLanes(PermuteBytes(LoadTable(kEncodeShuffle.bytes), bytes));
}

// Four blocks from the 192 bytes of three 64-byte loads: block k's lanes
// picked out of the loads its 48 bytes lie in (vpermt2b over loads 0 and 1
// for block 1, 1 and 2 for block 2; vpermb over load 0 for block 0, load 2
// for block 3). Index j of table k takes the byte kEncodeShuffle would, as
// an index into the first of those loads and the one after it.
struct EncodeStepOrder {
    Table64 index[4];
};
inline constexpr EncodeStepOrder kEncodeStepOrder = [] {
    EncodeStepOrder t{};
    constexpr int kFirstLoad[4] = {0, 0, 1, 2};
    for (int k = 0; k < 4; ++k) {
        for (int j = 0; j < 64; ++j) {
            t.index[k].bytes[j] = static_cast<uint8_t>(48 * k + kEncodeShuffle.bytes[j] - 64 * kFirstLoad[k]);
        }
    }
    return t;
}();

// Decoding

// The 6-bit value of characters 0 to 127, or kOutsideMark for those outside
// the alphabet ("=" included). A character of 0x80 or above is outside too:
// its own bit 7 says so, and vpermi2b, which reads only the low seven bits
// of each index, gives it some entry of this table. So a character is
// outside exactly when value | (character & 0x80) has a bit of kMarkBits:
// one vpternlogd.
inline constexpr uint8_t kOutsideMark = 0x40;
inline constexpr uint8_t kMarkBits = 0x80 | kOutsideMark;
inline constexpr Repeated kHighBits{EveryByte(0x80)};
inline constexpr Repeated kMarkBitsRepeated{EveryByte(kMarkBits)};
inline constexpr Repeated kPads{EveryByte(kBase64Pad)};
inline constexpr Repeated kLetterA{EveryByte('A')};
inline constexpr Repeated kPairWeights{0x0140014001400140ULL};  // vpmaddubsw: 64 * first + second
inline constexpr Repeated kQuadWeights{0x0001100000011000ULL};  // vpmaddwd: 4096 * first pair + second
inline constexpr Table128 kDecodeTable = [] {
    Table128 t{};
    for (int c = 0; c < 128; ++c) {
        const uint8_t v = tables::kDecodeValue[c];
        t.bytes[c] = v == tables::kOutside ? kOutsideMark : v;
    }
    return t;
}();

// After the multiply-adds each 32-bit lane holds a group's 24 bits, its
// first byte highest: the three bytes of lane g, highest first, go to
// 3g, 3g + 1 and 3g + 2. The last 16 bytes are left as they fall.
inline constexpr Table64 kPackOrder = [] {
    Table64 t{};
    for (int j = 0; j < 48; ++j) t.bytes[j] = static_cast<uint8_t>(4 * (j / 3) + 2 - j % 3);
    for (int j = 48; j < 64; ++j) t.bytes[j] = static_cast<uint8_t>(j);
    return t;
}();

// As kPackOrder for a block made of two halves of 32 characters: the bytes
// of each half at the start of its own 256-bit lane.
inline constexpr Table64 kHalvesPackOrder = [] {
    Table64 t{};
    for (int j = 0; j < 64; ++j) {
        const int half = j / 32;
        const int k = j % 32;
        t.bytes[j] = k < 24 ? static_cast<uint8_t>(32 * half + 4 * (k / 3) + 2 - k % 3) : static_cast<uint8_t>(j);
    }
    return t;
}();

// The 6-bit values of 64 characters (meaningless for those outside the
// alphabet).
inline __m512i Values(__m512i chars) noexcept {
    return _mm512_permutex2var_epi8(LoadTable(kDecodeTable.bytes), chars, LoadTable(kDecodeTable.bytes + 64));
}

// value | (character & 0x80): a byte with a bit of kMarkBits is a character
// outside the alphabet. (vpternlogd 0xF8: A | (B & C).)
inline __m512i Marks(__m512i values, __m512i chars) noexcept {
    return _mm512_ternarylogic_epi32(values, chars, Load(kHighBits), 0xF8);
}

inline __mmask64 OutsideOfMarks(__m512i marks) noexcept {
    return _mm512_test_epi8_mask(marks, Load(kMarkBitsRepeated));
}

inline __mmask64 AlphabetOfMarks(__m512i marks) noexcept {
    return _mm512_testn_epi8_mask(marks, Load(kMarkBitsRepeated));
}

// The "=" among 64 characters.
inline __mmask64 Pads(__m512i chars) noexcept {
    return _mm512_cmpeq_epi8_mask(chars, Load(kPads));
}

// The 24 bits of each group of four values in its 32-bit lane.
inline __m512i GroupBits(__m512i values) noexcept {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(values, Load(kPairWeights)), Load(kQuadWeights));
}

// 64 values (16 groups) to their 48 bytes, in bytes 0..47.
inline __m512i Pack(__m512i values) noexcept { return PermuteBytes(LoadTable(kPackOrder.bytes), GroupBits(values)); }

// 64 values of two halves to the 24 bytes of each, at 0 and at 32.
inline __m512i PackHalves(__m512i values) noexcept {
    return PermuteBytes(LoadTable(kHalvesPackOrder.bytes), GroupBits(values));
}

// The bytes of `keep`, moved to the front in order; the rest are left as
// the merging form leaves them (the block's own bytes): the zeroing form
// waits on the last value of the register it writes.
inline __m512i Compact(__m512i bytes, __mmask64 keep) noexcept { return _mm512_mask_compress_epi8(bytes, keep, bytes); }

// The 192 bytes of four blocks' GroupBits as three 64-byte stores: output
// byte 64s + j comes from block (64s + j) / 48, and store s draws on blocks
// s and s + 1 (vpermt2b: indices of 64 and above pick the second).
struct StreamOrder {
    Table64 index[3];
};

inline constexpr StreamOrder kStreamOrder = [] {
    StreamOrder t{};
    for (int s = 0; s < 3; ++s) {
        for (int j = 0; j < 64; ++j) {
            const int byte = 64 * s + j;
            const int block = byte / 48;
            t.index[s].bytes[j] = static_cast<uint8_t>((block == s ? 0 : 64) + kPackOrder.bytes[byte % 48]);
        }
    }
    return t;
}();

}  // namespace kvz::avx512
