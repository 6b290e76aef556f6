// Constant tables shared by the x86 vector sets, derived from
// Base64Alphabet (or from the 6-bit layout of a group) at compile time, so
// that no hand-typed constant can disagree with the scalar tables. The
// left-packing tables, which other families use too, are in
// codec/left_pack_tables.h.
#pragma once

#include <array>
#include <cstdint>

#include "codec/base64.h"
#include "codec/left_pack_tables.h"
#include "codec/tables.h"

namespace kvz::kernels::simd {

// Character classification by nibbles: a character c is outside the
// alphabet exactly when (kNibbleLow[c & 15] & kNibbleHigh[c >> 4]) != 0, and
// is "=" exactly when that has kPadBit.
// Each high nibble gets the bit of its class (high nibbles whose alphabet
// characters have the same set of low nibbles share a class); a low nibble
// carries the bits of every class in which it is not an alphabet character.
inline constexpr uint8_t kPadBit = 0x80;

struct NibbleTables {
    std::array<uint8_t, 16> low{};
    std::array<uint8_t, 16> high{};
    bool ok = true;  // at most eight classes were needed
};

inline constexpr NibbleTables kNibbles = [] {
    NibbleTables t;
    std::array<uint16_t, 16> validLows{};
    for (int c = 0; c < 256; ++c) {
        if (tables::kDecodeValue[c] != tables::kOutside) validLows[c >> 4] |= static_cast<uint16_t>(1u << (c & 15));
    }
    std::array<uint16_t, 8> classSets{};
    int classes = 0;
    for (int h = 0; h < 16; ++h) {
        int k = 0;
        while (k < classes && classSets[k] != validLows[h]) ++k;
        if (k == classes) {
            if (classes == 8) {
                t.ok = false;
                return t;
            }
            classSets[classes++] = validLows[h];
        }
        t.high[h] = static_cast<uint8_t>(1u << k);
    }
    for (int l = 0; l < 16; ++l) {
        for (int k = 0; k < classes; ++k) {
            if ((classSets[k] & (1u << l)) == 0) t.low[l] = static_cast<uint8_t>(t.low[l] | (1u << k));
        }
    }
    // Bit 7 marks "=" alone (it is outside the alphabet anyway), so that one
    // movemask of the classification finds the pads.
    if (classes > 7) {
        t.ok = false;
        return t;
    }
    t.high[kBase64Pad >> 4] = static_cast<uint8_t>(t.high[kBase64Pad >> 4] | kPadBit);
    t.low[kBase64Pad & 15] = static_cast<uint8_t>(t.low[kBase64Pad & 15] | kPadBit);
    return t;
}();
static_assert(kNibbles.ok, "the alphabet needs more than seven nibble classes");

// The amount to add to an alphabet character to get its 6-bit value,
// indexed by its high nibble, less one for "/" (which shares its high nibble
// with "+" but not its offset). Index 1 has no alphabet characters of its
// own, so "/" can borrow it.
struct OffsetTable {
    std::array<uint8_t, 16> offset{};
    bool ok = true;
};

inline constexpr OffsetTable kDecodeOffsets = [] {
    OffsetTable t;
    std::array<bool, 16> used{};
    for (int c = 0; c < 256; ++c) {
        const uint8_t v = tables::kDecodeValue[c];
        if (v == tables::kOutside) continue;
        const int index = ((c >> 4) + (c == '/' ? -1 : 0)) & 15;
        const auto delta = static_cast<uint8_t>(v - c);
        if (used[index] && t.offset[index] != delta) t.ok = false;
        used[index] = true;
        t.offset[index] = delta;
    }
    return t;
}();
static_assert(kDecodeOffsets.ok, "alphabet characters of one high nibble need different offsets");

// Encoding by runs: the alphabet is runs of characters whose codes follow
// their values (A-Z, a-z, 0-9 for the standard one); a 6-bit value v is in
// run EncodeRun(v), and kEncodeOffsets[run] added to v gives its character.
// Values up to kFirstRunEnd are run 0, up to kLastSharedRunEnd run 1, and
// every value past that is one more run: two compares (a saturating
// subtract and a greater-than) and one pshufb find any value's offset.
inline constexpr uint8_t kFirstRunEnd = 25;
inline constexpr uint8_t kLastSharedRunEnd = 51;
constexpr unsigned EncodeRun(unsigned v) {
    return (v > kLastSharedRunEnd ? v - kLastSharedRunEnd : 0) + (v > kFirstRunEnd ? 1 : 0);
}

inline constexpr OffsetTable kEncodeOffsets = [] {
    OffsetTable t;
    std::array<bool, 16> used{};
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned run = EncodeRun(v);
        const auto delta = static_cast<uint8_t>(static_cast<unsigned char>(Base64Alphabet[v]) - v);
        if (run >= 16 || (used[run] && t.offset[run] != delta)) t.ok = false;
        if (run >= 16) break;
        used[run] = true;
        t.offset[run] = delta;
    }
    return t;
}();
static_assert(kEncodeOffsets.ok, "the alphabet does not fall into the runs EncodeRun assumes");

// Splitting groups into 6-bit values: the bytes b0 b1 b2 of a group laid out
// as b1 b0 b2 b1 in a 32-bit lane; the first and third values are cut out by
// kSplitHighMask and moved down by a multiply high by kSplitHighShifts, the
// second and fourth by kSplitLowMask and moved up by a multiply low by
// kSplitLowShifts: one value in the low six bits of each byte.
constexpr int32_t Words(uint32_t high, uint32_t low) { return static_cast<int32_t>(high << 16 | low); }
inline constexpr int32_t kSplitHighMask = Words(0x3F << 6, 0x3F << 10);  // c in the high word, a in the low
inline constexpr int32_t kSplitHighShifts = Words(1u << (16 - 6), 1u << (16 - 10));  // c >> 6, a >> 10
inline constexpr int32_t kSplitLowMask = Words(0x3F, 0x3F << 4);  // d, b
inline constexpr int32_t kSplitLowShifts = Words(1u << 8, 1u << 4);  // d << 8, b << 4
static_assert(kSplitHighMask == 0x0FC0FC00 && kSplitHighShifts == 0x04000040);
static_assert(kSplitLowMask == 0x003F03F0 && kSplitLowShifts == 0x01000010);

// Joining four 6-bit values (one per byte) into the 24 bits of their group:
// pmaddubsw by kJoinPairs gives 64 * first + second for each pair,
// pmaddwd by kJoinWords 4096 * first pair + second.
inline constexpr int32_t kJoinPairs = Words(1u << 8 | 1u << 6, 1u << 8 | 1u << 6);
inline constexpr int32_t kJoinWords = Words(1, 1u << 12);
static_assert(kJoinPairs == 0x01400140 && kJoinWords == 0x00011000);

}  // namespace kvz::kernels::simd
