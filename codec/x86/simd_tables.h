// Constant tables shared by the x86 vector sets, derived from
// Base64Alphabet at compile time so that no hand-typed constant can disagree
// with the scalar tables.
#pragma once

#include <array>
#include <cstdint>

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

// Left-packing of eight bytes: for a mask of the bytes to keep, the indices
// of those bytes in order, then 0x80 (which makes pshufb write a zero).
inline constexpr std::array<std::array<uint8_t, 8>, 256> kPackShuffle = [] {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (m & (1 << bit)) t[m][k++] = static_cast<uint8_t>(bit);
        }
        while (k < 8) t[m][k++] = 0x80;
    }
    return t;
}();

// The same for the upper eight bytes of a 16-byte lane: the indices are
// those of kPackShuffle plus eight, so that both halves of a lane take their
// shuffle from a table without an add.
inline constexpr std::array<std::array<uint8_t, 8>, 256> kPackShuffleUpper = [] {
    std::array<std::array<uint8_t, 8>, 256> t = kPackShuffle;
    for (auto& entry : t) {
        for (auto& index : entry) {
            if (index != 0x80) index = static_cast<uint8_t>(index + 8);
        }
    }
    return t;
}();

inline constexpr std::array<uint8_t, 256> kPackCount = [] {
    std::array<uint8_t, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int bit = 0; bit < 8; ++bit) k += (m >> bit) & 1;
        t[m] = static_cast<uint8_t>(k);
    }
    return t;
}();

}  // namespace kvz::kernels::simd
