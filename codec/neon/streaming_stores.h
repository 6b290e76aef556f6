// The streaming stores of AArch64 (stnp), which 32-bit ARM lacks: the NEON
// blocks' characters and bytes (codec/neon_common/blocks.h) stored with a
// hint that they will not be read again soon, and the fence after them.
#pragma once

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/neon_common/blocks.h"

namespace kvz::neon {

// Stores 32 bytes with a hint that they will not be read again soon, so
// that output far larger than the caches does not evict the input.
inline void StoreStreamingPair(unsigned char* destination, uint8x16_t first, uint8x16_t second) noexcept {
    __asm__ volatile("stnp %q1, %q2, [%0]" : : "r"(destination), "w"(first), "w"(second) : "memory");
}

// The same for 16 bytes, as a pair of halves.
inline void StoreStreamingHalves(unsigned char* destination, uint8x16_t bytes) noexcept {
    __asm__ volatile("stnp %d1, %d2, [%0]" : : "r"(destination), "w"(vget_low_u8(bytes)), "w"(vget_high_u8(bytes))
                     : "memory");
}

// As StoreChars, with streaming stores: vst4q has no streaming form, so the
// characters are interleaved in registers first (character k of group g to
// byte 4g + k).
inline void StoreCharsStreaming(unsigned char* destination, const uint8x16x4_t& chars) noexcept {
    const uint8x16_t acLow = vzip1q_u8(chars.val[0], chars.val[2]);
    const uint8x16_t acHigh = vzip2q_u8(chars.val[0], chars.val[2]);
    const uint8x16_t bdLow = vzip1q_u8(chars.val[1], chars.val[3]);
    const uint8x16_t bdHigh = vzip2q_u8(chars.val[1], chars.val[3]);
    StoreStreamingPair(destination, vzip1q_u8(acLow, bdLow), vzip2q_u8(acLow, bdLow));
    StoreStreamingPair(destination + 32, vzip1q_u8(acHigh, bdHigh), vzip2q_u8(acHigh, bdHigh));
}

// Orders the streaming stores before whatever the thread stores next.
inline void FenceStreaming() noexcept { __asm__ volatile("dmb ish" : : : "memory"); }

// Where byte i of the 48 comes from in the three registers of PackValues.
inline constexpr std::array<uint8_t, 48> kInterleaveBytes = [] {
    std::array<uint8_t, 48> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>((i % 3) * 16 + i / 3);
    return t;
}();

// As StoreBytes, with streaming stores: vst3q has no streaming form, so
// three table look-ups interleave the bytes first.
inline void StoreBytesStreaming(unsigned char* destination, const uint8x16x3_t& bytes) noexcept {
    constexpr auto lanes = std::make_index_sequence<16>{};
    const uint8x16_t first = vqtbl3q_u8(bytes, TableVector(kInterleaveBytes, 0, lanes));
    const uint8x16_t second = vqtbl3q_u8(bytes, TableVector(kInterleaveBytes, 16, lanes));
    const uint8x16_t third = vqtbl3q_u8(bytes, TableVector(kInterleaveBytes, 32, lanes));
    StoreStreamingPair(destination, first, second);
    StoreStreamingHalves(destination + 32, third);
}

}  // namespace kvz::neon
