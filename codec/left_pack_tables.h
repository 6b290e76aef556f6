// Left-packing tables for vector sets of any family: for a mask of the
// bytes of eight to keep, the shuffle that moves them to the front in order
// and how many there are. Derived at compile time.
#pragma once

#include <array>
#include <cstdint>

#ifdef KVZ_IN_TARGET_REGION
#error "codec/left_pack_tables.h is baseline code: include it before the target region"
#endif

namespace kvz::kernels::simd {

// Left-packing of eight bytes: for a mask of the bytes to keep, the indices
// of those bytes in order, then 0x80 (which makes pshufb and vtbl write a zero).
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
