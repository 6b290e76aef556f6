// The AVX2 primitives for the drivers (codec/primitives.h), included by
// codec/avx2/avx2.cpp only (codec/set_entry.h), inside its target region.
//
// AVX2 encoding: eight groups (24 bytes) to 32 characters per block.
// vpshufb works within each 128-bit lane, so a block is two SSSE3 blocks
// side by side.
//
// AVX2 decoding: 32 characters to 24 bytes per block. Character classes and
// values come from nibble look-ups with vpshufb, packing from vpmaddubsw and
// vpmaddwd.
#pragma once

#include <immintrin.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "codec/primitives.h"
#include "codec/x86/exact_spans.h"
#include "codec/x86/simd_tables.h"
#include "codec/x86/spread_lines.h"

namespace kvz::kernels {

struct Avx2EncodeBlocks {
    // One 32-byte load from four bytes before the block's groups, so that
    // each lane's twelve bytes are in place without moving data between
    // lanes; it reaches four bytes past them.
    static constexpr size_t kEncodeGroups = 8;
    static constexpr size_t kEncodeReadBefore = 4;
    static constexpr size_t kEncodeReadAfter = 4;

    // A table of sixteen bytes in both 128-bit lanes, as one constant: the
    // compiler folds it, where a broadcast of a load stays an instruction.
    template <size_t... k>
    static __m256i InBothLanes(const std::array<uint8_t, 16>& t, std::index_sequence<k...>) noexcept {
        return _mm256_setr_epi8(static_cast<char>(t[k])..., static_cast<char>(t[k])...);
    }

    // Eight groups, bytes b0 b1 b2 of each laid out as b1 b0 b2 b1 in a
    // 32-bit lane, to their 32 characters.
    static __m256i EncodeLanes(__m256i in) noexcept {
        // a and c (the first and third 6-bit values) shifted down by a
        // multiply high, b and d shifted up by a multiply low: one byte per
        // value.
        const __m256i ac =
            _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(simd::kSplitHighMask)), _mm256_set1_epi32(simd::kSplitHighShifts));
        const __m256i bd =
            _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(simd::kSplitLowMask)), _mm256_set1_epi32(simd::kSplitLowShifts));
        const __m256i values = _mm256_or_si256(ac, bd);
        // Each run of the alphabet adds its own offset to the value
        // (codec/x86/simd_tables.h): 0..25 -> run 0, 26..51 -> 1,
        // 52..61 -> 2..11, 62 -> 12, 63 -> 13.
        __m256i run = _mm256_subs_epu8(values, _mm256_set1_epi8(simd::kLastSharedRunEnd));
        run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(simd::kFirstRunEnd)));
        const __m256i offsets = InBothLanes(simd::kEncodeOffsets.offset, std::make_index_sequence<16>{});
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
    static SpreadPattern MakeSpreadPattern(const unsigned char* layout, const unsigned char* fill, size_t) noexcept {
        return MakeLaneSpreadPattern(layout, fill);
    }
    template <size_t kStores>
    static void EncodeSpread(const unsigned char* source, unsigned char* destination, size_t quarterOut,
                             const SpreadPattern& p) noexcept {
        const __m256i chars = EncodeBlock(source);
        const __m128i lanes[2] = {_mm256_castsi256_si128(chars), _mm256_extracti128_si256(chars, 1)};
        for (size_t q = 0; q < 2; ++q) SpreadLane<kStores>(lanes[q], destination + q * quarterOut, p);
    }

    // Up to a block's bytes, loaded exactly (codec/x86/exact_spans.h), the
    // words moved up one to lie as the block's load from four bytes before
    // would lay them; the characters stored exactly.
    static void EncodeTail(const unsigned char* source, size_t bytes, unsigned char* destination) noexcept {
        const __m256i in = _mm256_permutevar8x32_epi32(ExactSpans::Load(source, bytes, _mm_setzero_si128()),
                                                       _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6));
        const __m256i shuffle = _mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14,  //
                                                 1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
        ExactSpans::Store(destination, EncodeLanes(_mm256_shuffle_epi8(in, shuffle)), (bytes + 2) / 3 * 4);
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

struct Avx2DecodeBlocks {
    static constexpr size_t kDecodeChars = 32;
    // Each 128-bit lane's twelve bytes are stored on their own, at 0 and 12:
    // moving the bytes across lanes in a register costs more than the
    // second store.
    static constexpr size_t kDecodeReach = 28;

    using Outside = __m256i;  // non-zero bytes where a character is outside the alphabet
    using Mask = uint32_t;

    static __m256i Broadcast16(const uint8_t* table) noexcept {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
    }

    // A block of text loaded once and kept in its register. With the eight
    // vector registers of a 32-bit build, GCC folds each use of a loaded
    // block into an instruction that loads it again, and the decoding loops
    // wait on their loads (the clean loop loaded each block four times).
    // The empty asm says the value changed in its register, so it stays
    // there; the 64-bit build keeps it there anyway.
    static __m256i LoadKept(const unsigned char* text) noexcept {
        __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
        if constexpr (sizeof(void*) == 4) asm("" : "+x"(chars));
        return chars;
    }

    static Outside Combine(Outside a, Outside b) noexcept { return _mm256_or_si256(a, b); }
    static bool AnyOutside(Outside o) noexcept { return !_mm256_testz_si256(o, o); }

    // Non-zero bytes where a character is outside the alphabet, with
    // kPadBit where it is "=".
    static __m256i Classes(__m256i chars) noexcept {
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(chars, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
        return _mm256_and_si256(_mm256_shuffle_epi8(Broadcast16(simd::kNibbles.low.data()), low),
                                _mm256_shuffle_epi8(Broadcast16(simd::kNibbles.high.data()), high));
    }

    // The 24 bytes of 32 alphabet characters, twelve at the start of each
    // 128-bit lane.
    static __m256i DecodedLanes(__m256i chars) noexcept {
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), _mm256_set1_epi8(0x0F));
        const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
        const __m256i values = _mm256_add_epi8(
            chars, _mm256_shuffle_epi8(Broadcast16(simd::kDecodeOffsets.offset.data()), _mm256_add_epi8(high, slash)));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(simd::kJoinPairs));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(simd::kJoinWords));
        return _mm256_shuffle_epi8(words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    }

    struct Decoded {
        __m256i lanes;
        Outside outside;
    };
    static Decoded DecodeBlock(const unsigned char* text) noexcept {
        const __m256i chars = LoadKept(text);
        return {DecodedLanes(chars), Classes(chars)};
    }
    static Outside OutsideOf(const Decoded& d) noexcept { return d.outside; }
    // Loaded exactly (codec/x86/exact_spans.h), the other characters "A",
    // in the alphabet; the two lanes' bytes put side by side and stored
    // exactly.
    static Outside DecodeTail(const unsigned char* text, size_t chars, unsigned char* destination, size_t bytes) noexcept {
        const __m256i block = ExactSpans::Load(text, chars, _mm_set1_epi8('A'));
        const __m256i packed = _mm256_permutevar8x32_epi32(DecodedLanes(block), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        if (bytes > 0) ExactSpans::Store(destination, packed, bytes);
        return Classes(block);
    }
    static void StoreDecoded(unsigned char* destination, const Decoded& d) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm256_castsi256_si128(d.lanes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 12), _mm256_extracti128_si256(d.lanes, 1));
    }

    // Two half blocks from two places, a lane each: the ends of two lines
    // whose bodies end a little past a whole block (the usual 76
    // characters end 12 past two) take one block instead of two.
    static Decoded DecodeHalves(const unsigned char* low, const unsigned char* high) noexcept {
        const __m256i chars = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
        return {DecodedLanes(chars), Classes(chars)};
    }
    static constexpr size_t kDecodeHalfReach = 16;
    template <int kHalf>
    static void StoreDecodedHalf(unsigned char* destination, const Decoded& d) noexcept {
        const __m128i lane = kHalf == 0 ? _mm256_castsi256_si128(d.lanes) : _mm256_extracti128_si256(d.lanes, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), lane);
    }

    struct Scanned {
        __m256i chars;
        __m256i classes;
    };
    static Scanned ScanBlock(const unsigned char* text) noexcept {
        const __m256i chars = LoadKept(text);
        return {chars, Classes(chars)};
    }
    // Loaded exactly, the other characters spaces, outside the alphabet.
    static Scanned ScanTail(const unsigned char* text, size_t chars) noexcept {
        const __m256i block = ExactSpans::Load(text, chars, _mm_set1_epi8(' '));
        return {block, Classes(block)};
    }
    static Mask AlphabetOf(const Scanned& s) noexcept {
        return static_cast<Mask>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s.classes, _mm256_setzero_si256())));
    }
    static bool HasPad(const Scanned& s) noexcept { return _mm256_movemask_epi8(s.classes) != 0; }

    // The shuffle that left-packs each half of a 16-byte lane by its mask.
    static __m128i PackShuffle(unsigned lowMask, unsigned highMask) noexcept {
        return _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[lowMask].data())),
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffleUpper[highMask].data())));
    }

    // Left-packs the kept characters eight bytes at a time. A block all of
    // the alphabet is packed like any other (the tables keep all eight
    // bytes of a full mask): in text with garbage at random places such
    // blocks are rare, and a branch for them would be mispredicted.
    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        const unsigned m0 = keep & 0xFF;
        const unsigned m1 = (keep >> 8) & 0xFF;
        const unsigned m2 = (keep >> 16) & 0xFF;
        const unsigned m3 = keep >> 24;
        const __m256i shuffle =
            _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(m0, m1)), PackShuffle(m2, m3), 1);
        const __m256i kept = _mm256_shuffle_epi8(s.chars, shuffle);
        const __m128i keptLow = _mm256_castsi256_si128(kept);
        const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
        const size_t c0 = simd::kPackCount[m0];
        const size_t c1 = c0 + simd::kPackCount[m1];
        const size_t c2 = c1 + simd::kPackCount[m2];
        // The high halves are stored straight from their registers (movhps).
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), keptLow);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + c0), _mm_castsi128_ps(keptLow));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c1), keptHigh);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + c2), _mm_castsi128_ps(keptHigh));
        return c2 + simd::kPackCount[m3];
    }
    static size_t CompactAlphabet(const Scanned& s, unsigned char* out) noexcept { return Compact(s, AlphabetOf(s), out); }

    // Streaming: four blocks per step, their 96 bytes gathered into three
    // 32-byte stores to aligned addresses, so that the output is never read
    // in.
    static constexpr size_t kStreamAlign = 32;
    static constexpr size_t kDecodeStreamBlocks = 4;

    static Outside DecodeStreamStep(const unsigned char* text, unsigned char* destination) noexcept {
        return DecodeSteps<true>(text, destination);
    }
    template <bool kStreaming>
    static void Store32(__m256i* destination, __m256i bytes) noexcept {
        if constexpr (kStreaming) {
            _mm256_stream_si256(destination, bytes);
        } else {
            _mm256_storeu_si256(destination, bytes);
        }
    }
    template <bool kStreaming>
    static Outside DecodeSteps(const unsigned char* text, unsigned char* destination) noexcept {
        const __m256i c0 = LoadKept(text);
        const __m256i c1 = LoadKept(text + 32);
        const __m256i c2 = LoadKept(text + 64);
        const __m256i c3 = LoadKept(text + 96);
        const __m256i outside =
            _mm256_or_si256(_mm256_or_si256(Classes(c0), Classes(c1)), _mm256_or_si256(Classes(c2), Classes(c3)));
        if (!_mm256_testz_si256(outside, outside)) return outside;
        const __m256i l0 = DecodedLanes(c0);
        const __m256i l1 = DecodedLanes(c1);
        const __m256i l2 = DecodedLanes(c2);
        const __m256i l3 = DecodedLanes(c3);
        // Dwords of the four blocks' lanes (three of each lane) in output
        // order, spread over the three stores.
        const __m256i first = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 1);
        const __m256i second = _mm256_setr_epi32(2, 4, 5, 6, 0, 1, 2, 4);
        const __m256i third = _mm256_setr_epi32(5, 6, 0, 1, 2, 4, 5, 6);
        auto* o = reinterpret_cast<__m256i*>(destination);
        Store32<kStreaming>(o, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l0, first),
                                                  _mm256_permutevar8x32_epi32(l1, first), 0xC0));
        Store32<kStreaming>(o + 1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l1, second),
                                                      _mm256_permutevar8x32_epi32(l2, second), 0xF0));
        Store32<kStreaming>(o + 2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(l2, third),
                                                      _mm256_permutevar8x32_epi32(l3, third), 0xFC));
        return outside;
    }

    static void Fence() noexcept { std::atomic_thread_fence(std::memory_order_seq_cst); }
};

// The set's primitives: the encoding and decoding blocks, with the set's
// figures for the drivers' loops. Joined in an unnamed namespace, this
// header being the set's entry's alone: the drivers' instantiations over it
// are then local to the set's object, and GCC inlines a local function
// called once whatever its size (a join of external linkage makes other
// code of the loops).
namespace {
struct Avx2Primitives : Avx2EncodeBlocks, Avx2DecodeBlocks {
    static constexpr Tuning kTuning{
        // The output a few lines ahead is asked for before the stores, so
        // that they do not wait for their lines to be read in; decoding
        // writes less per block and gains nothing from it.
        .encodePrefetchOutput = 512,
        // With streaming stores, encoding or decoding, the input is asked
        // for this far ahead: the hardware prefetchers stop at every 4 KiB
        // page, and the loops would wait at each. A prefetch is a hint,
        // never an access: one past the end of the input reads nothing.
        .streamPrefetchInput = 2048,
        // 2 KiB of gathered characters stays in the first-level cache, and
        // each flush's own work is spread over some seventy blocks.
        .decodePackedFlush = 2048,
    };
};

static_assert(StreamsDecoded<Avx2Primitives> && DecodesHalves<Avx2Primitives> &&
              SpreadsLines<Avx2Primitives> && CompactsAlphabet<Avx2Primitives> && Tuned<Avx2Primitives> &&
              EncodesTails<Avx2Primitives> && DecodesTails<Avx2Primitives>);
}  // namespace

}  // namespace kvz::kernels
