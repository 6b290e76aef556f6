// Look-up tables derived from Base64Alphabet at compile time, shared by the
// drivers and every kernel set.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/tables.h is baseline code: include it before the target region"
#endif

#include <array>
#include <cstdint>

#include "codec/base64.h"

namespace kvz::tables {

// Marks a character outside the alphabet in kDecodeValue.
inline constexpr uint8_t kOutside = 0xFF;

// The 6-bit value of each character, or kOutside ("=" included).
inline constexpr std::array<uint8_t, 256> kDecodeValue = [] {
    std::array<uint8_t, 256> table{};
    table.fill(kOutside);
    for (int v = 0; v < 64; ++v) table[static_cast<unsigned char>(Base64Alphabet[v])] = static_cast<uint8_t>(v);
    return table;
}();

// Two output characters for each 12-bit value: one look-up per half group.
inline constexpr std::array<std::array<unsigned char, 2>, 4096> kEncodePair = [] {
    std::array<std::array<unsigned char, 2>, 4096> table{};
    for (int v = 0; v < 4096; ++v) {
        table[v][0] = static_cast<unsigned char>(Base64Alphabet[v >> 6]);
        table[v][1] = static_cast<unsigned char>(Base64Alphabet[v & 0x3F]);
    }
    return table;
}();

// The value of a character placed at position k (0..3) of a group, shifted to
// its place in the group's 24 bits; characters outside the alphabet carry
// kDecodeInvalidBit so that one test after OR-ing four look-ups finds them.
inline constexpr uint32_t kDecodeInvalidBit = 0x01000000u;
inline constexpr std::array<std::array<uint32_t, 256>, 4> kDecodeShifted = [] {
    std::array<std::array<uint32_t, 256>, 4> table{};
    for (int k = 0; k < 4; ++k) {
        for (int c = 0; c < 256; ++c) {
            const uint8_t v = kDecodeValue[c];
            table[k][c] = v == kOutside ? kDecodeInvalidBit : static_cast<uint32_t>(v) << (18 - 6 * k);
        }
    }
    return table;
}();

}  // namespace kvz::tables
