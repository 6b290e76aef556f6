// AVX2 encoding: eight groups (24 bytes) to 32 characters per block.
// vpshufb works within each 128-bit lane, so a block is two SSSE3 blocks
// side by side. Included by codec/avx2/avx2.cpp only, inside its target
// region.
#pragma once

#include <immintrin.h>

#include <cstddef>

#include "codec/x86/spread_lines.h"

namespace kvz::kernels {

struct Avx2EncodeBlocks {
    // One 32-byte load from four bytes before the block's groups, so that
    // each lane's twelve bytes are in place without moving data between
    // lanes; it reaches four bytes past them.
    static constexpr size_t kEncodeGroups = 8;
    static constexpr size_t kEncodeReadBefore = 4;
    static constexpr size_t kEncodeReadAfter = 4;
    // The output a few lines ahead is asked for before the stores, so that
    // they do not wait for their lines to be read in; decoding writes less
    // per block and gains nothing from it.
    static constexpr size_t kEncodePrefetchOutput = 512;
    // With streaming stores the input is asked for this far ahead: the
    // hardware prefetchers stop at every 4 KiB page, and the loop would wait
    // at each. A prefetch is a hint, never an access: one past the end of
    // the input reads nothing.
    static constexpr size_t kStreamPrefetchInput = 2048;

    // Eight groups, bytes b0 b1 b2 of each laid out as b1 b0 b2 b1 in a
    // 32-bit lane, to their 32 characters.
    static __m256i EncodeLanes(__m256i in) noexcept {
        // a and c (the first and third 6-bit values) shifted down by a
        // multiply high, b and d shifted up by a multiply low: one byte per
        // value.
        const __m256i ac =
            _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
        const __m256i bd =
            _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(ac, bd);
        // The alphabet is five runs; each run adds its own offset to the
        // value. 0..25 -> 0, 26..51 -> 1, 52..61 -> 2..11, 62 -> 12, 63 -> 13.
        __m256i run = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
        const __m256i offsets = _mm256_setr_epi8(
            'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
            '0' - 52, '+' - 62, '/' - 63, 0, 0,  //
            'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
            '0' - 52, '+' - 62, '/' - 63, 0, 0);
        return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, run));
    }

    using Encoded = __m256i;
    static Encoded EncodeBlock(const unsigned char* source) noexcept {
        // The low lane's groups are its bytes 4..15, the high lane's its
        // bytes 0..11.
        const __m256i shuffle = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source - 4));
        return EncodeLanes(_mm256_shuffle_epi8(in, shuffle));
    }
    // One-group lines: each lane of four encoded groups spread over its
    // lines (codec/x86/spread_lines.h).
    using SpreadPattern = LaneSpreadPattern;
    static SpreadPattern MakeSpreadPattern(const unsigned char* layout, const unsigned char* fill) noexcept {
        return MakeLaneSpreadPattern(layout, fill);
    }
    template <size_t kStores>
    static void EncodeSpread(const unsigned char* source, unsigned char* destination, size_t quarterOut,
                             const SpreadPattern& p) noexcept {
        const __m256i chars = EncodeBlock(source);
        const __m128i lanes[2] = {_mm256_castsi256_si128(chars), _mm256_extracti128_si256(chars, 1)};
        for (size_t q = 0; q < 2; ++q) SpreadLane<kStores>(lanes[q], destination + q * quarterOut, p);
    }

    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, Encoded chars) noexcept {
        if constexpr (kStreaming) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(destination), chars);
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), chars);
        }
    }
};

}  // namespace kvz::kernels
