// The NEON blocks of Base64, shared by both NEON sets: sixteen groups at a
// time, every look-up a vqtbl over a table of 64 or 128 bytes, every store
// a plain one. NEON is part of every AArch64 processor, where these are
// baseline code (codec/neon); 32-bit ARM compiles them inside the NEON set's
// target region over the AArch64 forms it lacks (codec/neon32).
//
// Encoding: vld3q splits 48 bytes into the first, second and third bytes of
// sixteen groups; shifts cut out the four 6-bit values and one vqtbl4q per
// value over the 64-character alphabet gives the characters, which vst4q
// interleaves back into groups.
//
// Decoding: vld4q splits 64 characters into the first to fourth characters
// of sixteen groups; vqtbl4q and vqtbx4q over a 128-entry table give each
// character's value, with the high bit set for everything outside the
// alphabet (bytes of 0x80 and above carry their own high bit); shifts pack
// the values and vst3q writes the 48 bytes. Blocks with characters outside
// the alphabet are scanned in text order instead, and their alphabet
// characters compacted eight at a time through the table of left-packing
// shuffles that the x86 sets use too
// (codec/left_pack_tables.h).
#pragma once

#include <arm_neon.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/base64.h"
#include "codec/left_pack_tables.h"
#include "codec/tables.h"

namespace kvz::neon {

inline constexpr size_t kEncodeBlockBytes = 48;  // sixteen groups in
inline constexpr size_t kEncodeBlockChars = 64;  // their characters out
inline constexpr size_t kDecodeBlockChars = 64;  // sixteen groups in
inline constexpr size_t kDecodeBlockBytes = 48;  // their bytes out

// The values of the characters 0..127, with the high bit set for those
// outside the alphabet ("=" included).
inline constexpr std::array<uint8_t, 128> kDecodeTable = [] {
    std::array<uint8_t, 128> t{};
    for (size_t c = 0; c < t.size(); ++c) {
        const uint8_t v = tables::kDecodeValue[c];
        t[c] = v == tables::kOutside ? uint8_t{0x80} : v;
    }
    return t;
}();

// The constant registers of the blocks.
struct EncodeTables {
    uint8x16x4_t alphabet;
};

struct DecodeTables {
    uint8x16x4_t low;   // characters 0..63
    uint8x16x4_t high;  // characters 64..127
};

// Sixteen table entries from `offset` on as a vector constant: built from
// the tables at compile time rather than loaded, so that the compiler sees
// constants it may keep in registers across the stores of a loop (a load
// could alias them).
template <typename Table, size_t... kIndex>
constexpr uint8x16_t TableVector(const Table& table, size_t offset, std::index_sequence<kIndex...>) noexcept {
    return uint8x16_t{static_cast<uint8_t>(table[offset + kIndex])...};
}

template <typename Table>
constexpr uint8x16x4_t TableQuad(const Table& table, size_t offset) noexcept {
    constexpr auto lanes = std::make_index_sequence<16>{};
    return {{TableVector(table, offset, lanes), TableVector(table, offset + 16, lanes),
             TableVector(table, offset + 32, lanes), TableVector(table, offset + 48, lanes)}};
}

inline EncodeTables LoadEncodeTables() noexcept { return {TableQuad(Base64Alphabet, 0)}; }

// Loaded rather than built: the eight registers of the decoding tables
// would be assembled on the stack for every block.
inline DecodeTables LoadDecodeTables() noexcept {
    return {vld1q_u8_x4(kDecodeTable.data()), vld1q_u8_x4(kDecodeTable.data() + 64)};
}

// Sixteen groups: the 64 characters of 48 bytes, character k of group g in
// lane g of val[k].
inline uint8x16x4_t EncodeChars(const EncodeTables& t, const unsigned char* source) noexcept {
    const uint8x16x3_t in = vld3q_u8(source);
    const uint8x16_t six = vdupq_n_u8(0x3F);
    const uint8x16_t a = vshrq_n_u8(in.val[0], 2);
    // Shift-right-and-insert puts the high bits of the next byte under the
    // low bits of this one; the mask drops what lies above six bits.
    const uint8x16_t b = vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[0], 4), in.val[1], 4), six);
    const uint8x16_t c = vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[1], 2), in.val[2], 6), six);
    const uint8x16_t d = vandq_u8(in.val[2], six);
    return {{vqtbl4q_u8(t.alphabet, a), vqtbl4q_u8(t.alphabet, b), vqtbl4q_u8(t.alphabet, c),
             vqtbl4q_u8(t.alphabet, d)}};
}

// Writes the 64 characters in text order.
inline void StoreChars(unsigned char* destination, const uint8x16x4_t& chars) noexcept { vst4q_u8(destination, chars); }

// Sixteen characters to their values, with the high bit set where a
// character is outside the alphabet. vqtbl4q gives 0 for indices of 64 and
// above, where vqtbx4q takes over with the index less 64; beyond 127 both
// leave 0, and OR-ing the character keeps its high bit.
inline uint8x16_t TranslateChars(const DecodeTables& t, uint8x16_t c) noexcept {
    const uint8x16_t low = vqtbl4q_u8(t.low, c);
    return vorrq_u8(vqtbx4q_u8(low, t.high, vsubq_u8(c, vdupq_n_u8(64))), vandq_u8(c, vdupq_n_u8(0x80)));
}

// Sixteen groups of characters, translated: value k of group g in lane g of
// values.val[k].
struct TranslatedBlock {
    uint8x16x4_t values;
};

inline TranslatedBlock TranslateBlock(const DecodeTables& t, const unsigned char* text) noexcept {
    const uint8x16x4_t chars = vld4q_u8(text);
    return {{{TranslateChars(t, chars.val[0]), TranslateChars(t, chars.val[1]), TranslateChars(t, chars.val[2]),
              TranslateChars(t, chars.val[3])}}};
}

// As TranslateBlock over 32 characters at `low` followed by 32 at `high`:
// groups 0..7 from the one, 8..15 from the other.
inline TranslatedBlock TranslateHalves(const DecodeTables& t, const unsigned char* low,
                                       const unsigned char* high) noexcept {
    const uint8x8x4_t a = vld4_u8(low);
    const uint8x8x4_t b = vld4_u8(high);
    return {{{TranslateChars(t, vcombine_u8(a.val[0], b.val[0])), TranslateChars(t, vcombine_u8(a.val[1], b.val[1])),
              TranslateChars(t, vcombine_u8(a.val[2], b.val[2])), TranslateChars(t, vcombine_u8(a.val[3], b.val[3]))}}};
}

// The values of a block (or of several) OR-ed together: the high bit is set
// when any character was outside the alphabet.
inline uint8x16_t CombinedValues(const TranslatedBlock& block) noexcept {
    return vorrq_u8(vorrq_u8(block.values.val[0], block.values.val[1]),
                    vorrq_u8(block.values.val[2], block.values.val[3]));
}

inline bool AnyOutside(uint8x16_t combined) noexcept { return vmaxvq_u8(combined) >= 0x80; }

// 64 characters in text order, character 16r + j in lane j of val[r], with
// what compaction needs to know of them.
struct ScannedText {
    uint8x16x4_t chars;
    uint64_t outside;  // bit i set where character i is outside the alphabet
    bool pad;          // some character is "="
};

inline ScannedText ScanText(const DecodeTables& t, const unsigned char* text) noexcept {
    ScannedText s;
    s.chars = vld1q_u8_x4(text);
    // A bit per lane, then three rounds of pairwise adds gather the bits of
    // each eight lanes into one byte, in text order.
    constexpr uint8x16_t kLaneBits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const auto bits = [&t](uint8x16_t c) noexcept {
        return vandq_u8(vcltzq_s8(vreinterpretq_s8_u8(TranslateChars(t, c))), kLaneBits);
    };
    const uint8x16_t halves = vpaddq_u8(vpaddq_u8(bits(s.chars.val[0]), bits(s.chars.val[1])),
                                        vpaddq_u8(bits(s.chars.val[2]), bits(s.chars.val[3])));
    s.outside = vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(halves, halves)), 0);
    const uint8x16_t pad = vdupq_n_u8(kBase64Pad);
    const uint8x16_t pads = vorrq_u8(vorrq_u8(vceqq_u8(s.chars.val[0], pad), vceqq_u8(s.chars.val[1], pad)),
                                     vorrq_u8(vceqq_u8(s.chars.val[2], pad), vceqq_u8(s.chars.val[3], pad)));
    s.pad = vmaxvq_u8(pads) != 0;
    return s;
}

// The 48 bytes of sixteen groups, byte k of group g in lane g of val[k].
// Each group's bytes come from its own four values alone, so the groups
// whose characters are all in the alphabet are right whatever the others.
inline uint8x16x3_t PackValues(const TranslatedBlock& block) noexcept {
    const uint8x16_t a = block.values.val[0];
    const uint8x16_t b = block.values.val[1];
    const uint8x16_t c = block.values.val[2];
    const uint8x16_t d = block.values.val[3];
    return {{vorrq_u8(vshlq_n_u8(a, 2), vshrq_n_u8(b, 4)), vorrq_u8(vshlq_n_u8(b, 4), vshrq_n_u8(c, 2)),
             vorrq_u8(vshlq_n_u8(c, 6), d)}};
}

// Writes the 48 bytes in order.
inline void StoreBytes(unsigned char* destination, const uint8x16x3_t& bytes) noexcept { vst3q_u8(destination, bytes); }

// The 24 bytes of groups 0..7 (kHalf 0) or 8..15 (kHalf 1), in order.
template <int kHalf>
inline void StoreHalfBytes(unsigned char* destination, const uint8x16x3_t& bytes) noexcept {
    const auto half = [](uint8x16_t v) noexcept { return kHalf == 0 ? vget_low_u8(v) : vget_high_u8(v); };
    const uint8x8x3_t halves = {{half(bytes.val[0]), half(bytes.val[1]), half(bytes.val[2])}};
    vst3_u8(destination, halves);
}

// Copies the characters of the block whose bit in `keep` is set to
// destination, in order, and returns how many. Writes up to 64 bytes there
// whatever the count (the bytes past the count are left over).
inline size_t CompactText(const uint8x16x4_t& chars, uint64_t keep, unsigned char* destination) noexcept {
    size_t kept = 0;
    // Written out eight times rather than looped over, so that the
    // registers are never indexed at run time (which would send them
    // through memory).
    const auto take = [&](uint8x8_t eight, int part) noexcept {
        const auto mask = static_cast<uint8_t>(keep >> (8 * part));
        // vtbl1 writes 0 for the indices of 0x80 that fill up the shuffle.
        vst1_u8(destination + kept, vtbl1_u8(eight, vld1_u8(kernels::simd::kPackShuffle[mask].data())));
        kept += static_cast<size_t>(std::popcount(mask));
    };
    take(vget_low_u8(chars.val[0]), 0);
    take(vget_high_u8(chars.val[0]), 1);
    take(vget_low_u8(chars.val[1]), 2);
    take(vget_high_u8(chars.val[1]), 3);
    take(vget_low_u8(chars.val[2]), 4);
    take(vget_high_u8(chars.val[2]), 5);
    take(vget_low_u8(chars.val[3]), 6);
    take(vget_high_u8(chars.val[3]), 7);
    return kept;
}

}  // namespace kvz::neon
