// The SSSE3 block primitives: sixteen characters per block, pshufb for
// every look-up (encoding offsets, character classes, left-packing).
// Included by codec/ssse3/ssse3.cpp only, inside its target region.
#pragma once

// Every loop of the set starts a 64-byte line: the unbroken encoder's loop
// runs slower when it straddles one more line than it must, as any change
// elsewhere in the file could make it do (bench/README.md). Region-wide, so
// that target_end.h's pop restores it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=64")
#endif

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codec/primitives.h"
#include "codec/x86/simd_tables.h"
#include "codec/x86/spread_lines.h"

namespace kvz::kernels {

struct Ssse3Primitives {
    // Encoding: four groups from one 16-byte load (four bytes past them).
    static constexpr size_t kEncodeGroups = 4;
    static constexpr size_t kEncodeReadBefore = 0;
    static constexpr size_t kEncodeReadAfter = 4;

    // Four groups, bytes b0 b1 b2 of each laid out as b1 b0 b2 b1 in a
    // 32-bit lane, to their sixteen characters.
    static __m128i EncodeLanes(__m128i in) noexcept {
        // a and c (the first and third 6-bit values) shifted down by a
        // multiply high, b and d shifted up by a multiply low: one byte per
        // value.
        const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(simd::kSplitHighMask)), _mm_set1_epi32(simd::kSplitHighShifts));
        const __m128i bd = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(simd::kSplitLowMask)), _mm_set1_epi32(simd::kSplitLowShifts));
        const __m128i values = _mm_or_si128(ac, bd);
        // Each run of the alphabet adds its own offset to the value
        // (codec/x86/simd_tables.h): 0..25 -> run 0, 26..51 -> 1,
        // 52..61 -> 2..11, 62 -> 12, 63 -> 13.
        __m128i run = _mm_subs_epu8(values, _mm_set1_epi8(simd::kLastSharedRunEnd));
        run = _mm_sub_epi8(run, _mm_cmpgt_epi8(values, _mm_set1_epi8(simd::kFirstRunEnd)));
        const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kEncodeOffsets.offset.data()));
        return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, run));
    }

    using Encoded = __m128i;
    static Encoded EncodeBlock(const unsigned char* source) noexcept {
        const __m128i shuffle = _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        return EncodeLanes(_mm_shuffle_epi8(in, shuffle));
    }
    // One-group lines: a block's four groups spread over their lines
    // (codec/x86/spread_lines.h).
    using SpreadPattern = LaneSpreadPattern;
    static SpreadPattern MakeSpreadPattern(const unsigned char* layout, const unsigned char* fill, size_t) noexcept {
        return MakeLaneSpreadPattern(layout, fill);
    }
    template <size_t kStores>
    static void EncodeSpread(const unsigned char* source, unsigned char* destination, size_t,
                             const SpreadPattern& p) noexcept {
        SpreadLane<kStores>(EncodeBlock(source), destination, p);
    }

    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, Encoded chars) noexcept {
        if constexpr (kStreaming) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(destination), chars);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), chars);
        }
    }

    // Decoding: sixteen characters to twelve bytes, one 16-byte store.
    static constexpr size_t kDecodeChars = 16;
    static constexpr size_t kDecodeReach = 16;
    using Outside = __m128i;  // non-zero bytes where a character is outside the alphabet
    using Mask = uint32_t;

    static Outside Combine(Outside a, Outside b) noexcept { return _mm_or_si128(a, b); }
    static bool AnyOutside(Outside o) noexcept {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(o, _mm_setzero_si128())) != 0xFFFF;
    }

    // Non-zero bytes where a character is outside the alphabet, with
    // kPadBit where it is "=".
    static __m128i Classes(__m128i chars) noexcept {
        const __m128i lowClasses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kNibbles.low.data()));
        const __m128i highClasses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kNibbles.high.data()));
        const __m128i nibble = _mm_set1_epi8(0x0F);
        const __m128i low = _mm_and_si128(chars, nibble);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(chars, 4), nibble);
        return _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
    }

    // Sixteen alphabet characters to their twelve bytes, in bytes 0..11.
    static __m128i Translate(__m128i chars) noexcept {
        const __m128i offsetTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kDecodeOffsets.offset.data()));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(chars, 4), _mm_set1_epi8(0x0F));
        const __m128i slash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('/'));
        const __m128i values = _mm_add_epi8(chars, _mm_shuffle_epi8(offsetTable, _mm_add_epi8(high, slash)));
        // Four 6-bit values per lane to one 24-bit number, then its bytes in
        // order, high first.
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(simd::kJoinPairs));
        const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(simd::kJoinWords));
        return _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    }

    struct Decoded {
        __m128i bytes;
        Outside outside;
    };
    static Decoded DecodeBlock(const unsigned char* text) noexcept {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        return {Translate(chars), Classes(chars)};
    }
    static Outside OutsideOf(const Decoded& d) noexcept { return d.outside; }
    static void StoreDecoded(unsigned char* destination, const Decoded& d) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), d.bytes);
    }

    struct Scanned {
        __m128i chars;
        __m128i classes;
    };
    static Scanned ScanBlock(const unsigned char* text) noexcept {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        return {chars, Classes(chars)};
    }
    static Mask AlphabetOf(const Scanned& s) noexcept {
        return static_cast<Mask>(_mm_movemask_epi8(_mm_cmpeq_epi8(s.classes, _mm_setzero_si128())));
    }
    static bool HasPad(const Scanned& s) noexcept { return _mm_movemask_epi8(s.classes) != 0; }

    // Left-packs the kept characters, eight bytes at a time.
    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        const unsigned low = keep & 0xFF;
        const unsigned high = (keep >> 8) & 0xFF;
        const __m128i shuffle =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[low].data())),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffleUpper[high].data())));
        const __m128i kept = _mm_shuffle_epi8(s.chars, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), kept);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + simd::kPackCount[low]), _mm_unpackhi_epi64(kept, kept));
        return size_t{simd::kPackCount[low]} + simd::kPackCount[high];
    }

    // Streaming stores for encoding; decoding keeps ordinary ones.
    static constexpr size_t kStreamAlign = 16;
    static void Fence() noexcept { std::atomic_thread_fence(std::memory_order_seq_cst); }
};

static_assert(StreamsStores<Ssse3Primitives> && SpreadsLines<Ssse3Primitives>);

}  // namespace kvz::kernels
