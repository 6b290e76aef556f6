// The NEON blocks of Base64: sixteen groups at a time, every look-up a
// vqtbl over a table of 64 or 128 bytes. NEON is part of every AArch64
// processor, so these need no target attribute and no run-time check.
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
// the alphabet are compacted first, eight characters at a time through a
// table of shuffles.
#pragma once

#include "codec/neon/neon.h"

#if KVZ_NEON_KERNELS

#include <arm_neon.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/base64.h"
#include "codec/x86/simd_tables.h"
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

// The constant registers of the blocks, loaded once per run.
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

inline DecodeTables LoadDecodeTables() noexcept { return {TableQuad(kDecodeTable, 0), TableQuad(kDecodeTable, 64)}; }

// Sixteen groups: reads 48 bytes, writes 64 characters.
inline void EncodeBlock(const EncodeTables& t, const unsigned char* source, unsigned char* destination) noexcept {
    const uint8x16x3_t in = vld3q_u8(source);
    const uint8x16_t six = vdupq_n_u8(0x3F);
    uint8x16x4_t values;
    values.val[0] = vshrq_n_u8(in.val[0], 2);
    // Shift-right-and-insert puts the high bits of the next byte under the
    // low bits of this one; the mask drops what lies above six bits.
    values.val[1] = vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[0], 4), in.val[1], 4), six);
    values.val[2] = vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[1], 2), in.val[2], 6), six);
    values.val[3] = vandq_u8(in.val[2], six);
    const uint8x16x4_t chars = {{vqtbl4q_u8(t.alphabet, values.val[0]), vqtbl4q_u8(t.alphabet, values.val[1]),
                                 vqtbl4q_u8(t.alphabet, values.val[2]), vqtbl4q_u8(t.alphabet, values.val[3])}};
    vst4q_u8(destination, chars);
}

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

// As EncodeBlock, with streaming stores: the characters are interleaved in
// registers (character k of group g at byte 4g + k), since vst4q has no
// streaming form.
inline void EncodeBlockStreaming(const EncodeTables& t, const unsigned char* source,
                                 unsigned char* destination) noexcept {
    const uint8x16x3_t in = vld3q_u8(source);
    const uint8x16_t six = vdupq_n_u8(0x3F);
    const uint8x16_t a = vqtbl4q_u8(t.alphabet, vshrq_n_u8(in.val[0], 2));
    const uint8x16_t b = vqtbl4q_u8(t.alphabet, vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[0], 4), in.val[1], 4), six));
    const uint8x16_t c = vqtbl4q_u8(t.alphabet, vandq_u8(vsriq_n_u8(vshlq_n_u8(in.val[1], 2), in.val[2], 6), six));
    const uint8x16_t d = vqtbl4q_u8(t.alphabet, vandq_u8(in.val[2], six));
    const uint8x16_t acLow = vzip1q_u8(a, c);
    const uint8x16_t acHigh = vzip2q_u8(a, c);
    const uint8x16_t bdLow = vzip1q_u8(b, d);
    const uint8x16_t bdHigh = vzip2q_u8(b, d);
    StoreStreamingPair(destination, vzip1q_u8(acLow, bdLow), vzip2q_u8(acLow, bdLow));
    StoreStreamingPair(destination + 32, vzip1q_u8(acHigh, bdHigh), vzip2q_u8(acHigh, bdHigh));
}

// Orders the streaming stores before whatever the thread stores next.
inline void FenceStreaming() noexcept { __asm__ volatile("dmb ish" : : : "memory"); }

// Sixteen groups of characters, translated: value k of each group in
// values.val[k], with the high bit set where the character is outside the
// alphabet.
struct TranslatedBlock {
    uint8x16x4_t values;
};

inline TranslatedBlock TranslateBlock(const DecodeTables& t, const unsigned char* text) noexcept {
    const uint8x16x4_t chars = vld4q_u8(text);
    // vqtbl4q gives 0 for indices of 64 and above, where vqtbx4q takes over
    // with the index less 64; beyond 127 both leave 0, and OR-ing the
    // character keeps its high bit.
    const auto translate = [&t](uint8x16_t c) noexcept {
        const uint8x16_t low = vqtbl4q_u8(t.low, c);
        return vorrq_u8(vqtbx4q_u8(low, t.high, vsubq_u8(c, vdupq_n_u8(64))), vandq_u8(c, vdupq_n_u8(0x80)));
    };
    return {{{translate(chars.val[0]), translate(chars.val[1]), translate(chars.val[2]), translate(chars.val[3])}}};
}

// The values of a block (or of several) OR-ed together: the high bit is set
// when any character was outside the alphabet.
inline uint8x16_t CombinedValues(const TranslatedBlock& block) noexcept {
    return vorrq_u8(vorrq_u8(block.values.val[0], block.values.val[1]),
                    vorrq_u8(block.values.val[2], block.values.val[3]));
}

inline bool AnyOutside(uint8x16_t combined) noexcept { return vmaxvq_u8(combined) >= 0x80; }

// Bit i set where character i of the block (in text order) is outside the
// alphabet. The four registers hold characters 4g + k; shift-right-and-insert
// gathers the four bits of each group into a nibble, and a narrowing shift
// pairs the nibbles of neighbouring groups into bytes.
inline uint64_t OutsideMask(const TranslatedBlock& block) noexcept {
    const uint8x16_t m0 = vcltzq_s8(vreinterpretq_s8_u8(block.values.val[0]));
    const uint8x16_t m1 = vcltzq_s8(vreinterpretq_s8_u8(block.values.val[1]));
    const uint8x16_t m2 = vcltzq_s8(vreinterpretq_s8_u8(block.values.val[2]));
    const uint8x16_t m3 = vcltzq_s8(vreinterpretq_s8_u8(block.values.val[3]));
    const uint8x16_t t0 = vsriq_n_u8(m1, m0, 1);
    const uint8x16_t t1 = vsriq_n_u8(m3, m2, 1);
    const uint8x16_t t2 = vsriq_n_u8(t1, t0, 2);
    const uint8x16_t t3 = vsriq_n_u8(t2, t2, 4);
    const uint8x8_t nibbles = vshrn_n_u16(vreinterpretq_u16_u8(t3), 4);
    return vget_lane_u64(vreinterpret_u64_u8(nibbles), 0);
}

// True when the 64 characters at text hold a "=".
inline bool HasPad(const unsigned char* text) noexcept {
    const uint8x16x4_t chars = vld1q_u8_x4(text);
    const uint8x16_t pad = vdupq_n_u8(kBase64Pad);
    const uint8x16_t any = vorrq_u8(vorrq_u8(vceqq_u8(chars.val[0], pad), vceqq_u8(chars.val[1], pad)),
                                    vorrq_u8(vceqq_u8(chars.val[2], pad), vceqq_u8(chars.val[3], pad)));
    return vmaxvq_u8(any) != 0;
}

// The 48 bytes of a block whose characters are all in the alphabet.
inline void PackBlock(const TranslatedBlock& block, unsigned char* destination) noexcept {
    const uint8x16_t a = block.values.val[0];
    const uint8x16_t b = block.values.val[1];
    const uint8x16_t c = block.values.val[2];
    const uint8x16_t d = block.values.val[3];
    uint8x16x3_t bytes;
    bytes.val[0] = vorrq_u8(vshlq_n_u8(a, 2), vshrq_n_u8(b, 4));
    bytes.val[1] = vorrq_u8(vshlq_n_u8(b, 4), vshrq_n_u8(c, 2));
    bytes.val[2] = vorrq_u8(vshlq_n_u8(c, 6), d);
    vst3q_u8(destination, bytes);
}

// As PackBlock, with streaming stores: three table look-ups interleave the
// bytes (byte k of group g at 3g + k), since vst3q has no streaming form.
inline void PackBlockStreaming(const TranslatedBlock& block, unsigned char* destination) noexcept {
    const uint8x16_t a = block.values.val[0];
    const uint8x16_t b = block.values.val[1];
    const uint8x16_t c = block.values.val[2];
    const uint8x16_t d = block.values.val[3];
    uint8x16x3_t bytes;
    bytes.val[0] = vorrq_u8(vshlq_n_u8(a, 2), vshrq_n_u8(b, 4));
    bytes.val[1] = vorrq_u8(vshlq_n_u8(b, 4), vshrq_n_u8(c, 2));
    bytes.val[2] = vorrq_u8(vshlq_n_u8(c, 6), d);
    static constexpr auto kInterleave = [] {
        std::array<uint8_t, 48> t{};
        for (size_t k = 0; k < t.size(); ++k) t[k] = static_cast<uint8_t>((k % 3) * 16 + k / 3);
        return t;
    }();
    const uint8x16_t first = vqtbl3q_u8(bytes, vld1q_u8(kInterleave.data()));
    const uint8x16_t second = vqtbl3q_u8(bytes, vld1q_u8(kInterleave.data() + 16));
    const uint8x16_t third = vqtbl3q_u8(bytes, vld1q_u8(kInterleave.data() + 32));
    StoreStreamingPair(destination, first, second);
    StoreStreamingHalves(destination + 32, third);
}

// Copies the characters of text[0, 64) whose bit in `outside` is clear to
// destination, in order, and returns how many. Writes up to 64 bytes there
// whatever the count (the bytes past the count are left over).
inline size_t CompactBlock(const unsigned char* text, uint64_t outside, unsigned char* destination) noexcept {
    size_t kept = 0;
    for (int part = 0; part < 8; ++part) {
        const auto keep = static_cast<uint8_t>(~(outside >> (8 * part)));
        const uint8x8_t shuffle = vld1_u8(kernels::simd::kPackShuffle[keep].data());
        // vtbl1 writes 0 for the indices of 0x80 that fill up the shuffle.
        vst1_u8(destination + kept, vtbl1_u8(vld1_u8(text + 8 * part), shuffle));
        kept += kernels::simd::kPackCount[keep];
    }
    return kept;
}

}  // namespace kvz::neon

#endif
