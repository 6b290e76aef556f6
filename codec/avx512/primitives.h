// The AVX-512 block primitives: 16 groups (48 bytes, 64 characters) a block,
// from the block algorithms of blocks.h. Included by codec/avx512/avx512.cpp
// only, inside its target region.
#pragma once

#include <immintrin.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "codec/avx512/blocks.h"
#include "codec/primitives.h"

namespace kvz::kernels {

struct Avx512Primitives {
    // Encoding: one plain 64-byte load, reaching 16 bytes past the block's
    // 48. A masked load of exactly 48 bytes would read nothing past them,
    // but is far slower where the source is not in the caches.
    static constexpr size_t kEncodeGroups = 16;
    static constexpr size_t kEncodeReadBefore = 0;
    static constexpr size_t kEncodeReadAfter = 16;

    using Encoded = __m512i;

    static Encoded EncodeBlock(const unsigned char* source) noexcept {
        return avx512::EncodeBlock(_mm512_loadu_si512(source));
    }

    // One-group lines: the block's 64 characters spread over its sixteen
    // lines at once, one vpermb for every 64 bytes of output (zero where no
    // character goes), the break bytes OR-ed in. (The merge-masked vpermb
    // would save the OR; the emulated set of the tests maps the forms used
    // here.) The last store ends with
    // the block's lines (over bytes the one before wrote already), so that
    // nothing past them is touched; the lines take at least 64 bytes.
    struct SpreadPattern {
        __m512i index[4];
        __m512i fill[4];
        __mmask64 chars[4];  // the bytes that take a character
        size_t lastAt;       // where the last store begins
    };
    static SpreadPattern MakeSpreadPattern(const unsigned char* layout, const unsigned char* fill,
                                           size_t blockOut) noexcept {
        SpreadPattern p;
        const size_t stores = (blockOut + 63) / 64;
        p.lastAt = blockOut - 64;
        for (size_t s = 0; s < 4; ++s) {
            const size_t at = s + 1 < stores ? 64 * s : p.lastAt;
            p.index[s] = _mm512_loadu_si512(layout + at);
            p.fill[s] = _mm512_loadu_si512(fill + at);
            p.chars[s] = _mm512_testn_epi8_mask(p.index[s], avx512::Load(avx512::kHighBits));
        }
        return p;
    }
    template <size_t kStores>
    static void EncodeSpread(const unsigned char* source, unsigned char* destination, size_t,
                             const SpreadPattern& p) noexcept {
        const __m512i chars = EncodeBlock(source);
        for (size_t s = 0; s < kStores; ++s) {
            unsigned char* const at = s + 1 < kStores ? destination + 64 * s : destination + p.lastAt;
            _mm512_storeu_si512(at, _mm512_or_si512(_mm512_maskz_permutexvar_epi8(p.chars[s], p.index[s], chars), p.fill[s]));
        }
    }

    // The first `count` bytes of a block (count <= 64): masked loads and
    // stores touch nothing past them, whatever lies there.
    static __mmask64 FirstBytes(size_t count) noexcept {
        return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
    }
    static void EncodeTail(const unsigned char* source, size_t bytes, unsigned char* destination) noexcept {
        const __m512i in = _mm512_maskz_loadu_epi8(FirstBytes(bytes), source);
        _mm512_mask_storeu_epi8(destination, FirstBytes((bytes + 2) / 3 * 4), avx512::EncodeBlock(in));
    }

    // Four blocks a step from three 64-byte loads of exactly their bytes,
    // instead of four loads of which three cross a cache line.
    static constexpr size_t kEncodeStepBlocks = 4;
    static void EncodeStep(const unsigned char* source, unsigned char* destination) noexcept {
        const __m512i v0 = _mm512_loadu_si512(source);
        const __m512i v1 = _mm512_loadu_si512(source + 64);
        const __m512i v2 = _mm512_loadu_si512(source + 128);
        const auto& order = avx512::kEncodeStepOrder.index;
        const __m512i e0 = avx512::EncodeLanes(avx512::PermuteBytes(avx512::LoadTable(order[0].bytes), v0));
        const __m512i e1 = avx512::EncodeLanes(_mm512_permutex2var_epi8(v0, avx512::LoadTable(order[1].bytes), v1));
        const __m512i e2 = avx512::EncodeLanes(_mm512_permutex2var_epi8(v1, avx512::LoadTable(order[2].bytes), v2));
        const __m512i e3 = avx512::EncodeLanes(avx512::PermuteBytes(avx512::LoadTable(order[3].bytes), v2));
        _mm512_storeu_si512(destination, e0);
        _mm512_storeu_si512(destination + 64, e1);
        _mm512_storeu_si512(destination + 128, e2);
        _mm512_storeu_si512(destination + 192, e3);
    }

    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, Encoded chars) noexcept {
        if constexpr (kStreaming) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(destination), chars);
        } else {
            _mm512_storeu_si512(destination, chars);
        }
    }

    // Decoding
    static constexpr size_t kDecodeChars = 64;
    static constexpr size_t kDecodeReach = 64;  // one store; its last 16 bytes are spare

    // Bytes with a bit of kMarkBits where a character is outside the
    // alphabet (see avx512::Marks).
    using Outside = __m512i;
    using Mask = uint64_t;

    static Outside Combine(Outside a, Outside b) noexcept { return _mm512_or_si512(a, b); }
    // A 32-bit build tests the mask where it is (kortestq): as an integer
    // it goes through memory first, and the clean loop in the caches waits
    // on it (bench/README.md). The streaming step keeps the integer test
    // (below).
    static bool AnyOutside(Outside o) noexcept {
#if defined(__i386__)
        return AnyBit(_mm512_test_epi8_mask(o, avx512::Load(avx512::kMarkBitsRepeated)));
#else
        return avx512::OutsideOfMarks(o) != 0;
#endif
    }

    // Tested where the mask is (kortestq): compared as an integer, a 32-bit
    // build moves the 64-bit mask through memory to its two halves. Used
    // for the rare "=", and for AnyOutside in a 32-bit build but in its
    // streaming step: there the integer test measured faster in the decode
    // of large text.
    static bool AnyBit(__mmask64 m) noexcept { return _kortestz_mask64_u8(m, m) == 0; }

    struct Decoded {
        __m512i bytes;  // the block's 48 bytes, then 16 spare (of halves: 24 at 0 and 24 at 32)
        Outside outside;
    };
    static Decoded DecodeBlock(const unsigned char* text) noexcept {
        const __m512i chars = _mm512_loadu_si512(text);
        const __m512i values = avx512::Values(chars);
        return {avx512::Pack(values), avx512::Marks(values, chars)};
    }
    static Outside OutsideOf(const Decoded& d) noexcept { return d.outside; }
    static Outside DecodeTail(const unsigned char* text, size_t chars, unsigned char* destination, size_t bytes) noexcept {
        const __m512i block = _mm512_mask_loadu_epi8(avx512::Load(avx512::kLetterA), FirstBytes(chars), text);
        const __m512i values = avx512::Values(block);
        _mm512_mask_storeu_epi8(destination, FirstBytes(bytes), avx512::Pack(values));
        return avx512::Marks(values, block);
    }
    static void StoreDecoded(unsigned char* destination, const Decoded& d) noexcept {
        _mm512_storeu_si512(destination, d.bytes);
    }

    // Two half blocks from two places, a 256-bit lane each: the ends of two
    // 76-character lines (12 past a whole block) take one block instead of
    // two.
    static Decoded DecodeHalves(const unsigned char* low, const unsigned char* high) noexcept {
        // (The zero-masked forms with every lane selected, as in blocks.h.)
        const __m512i chars = _mm512_maskz_inserti64x4(
            0xFF, _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(low))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high)), 1);
        const __m512i values = avx512::Values(chars);
        return {avx512::PackHalves(values), avx512::Marks(values, chars)};
    }
    static constexpr size_t kDecodeHalfReach = 32;  // one 256-bit store; its last 8 bytes are spare
    template <int kHalf>
    static void StoreDecodedHalf(unsigned char* destination, const Decoded& d) noexcept {
        const __m256i half = _mm512_maskz_extracti64x4_epi64(0xF, d.bytes, kHalf);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), half);
    }

    struct Scanned {
        __m512i chars;
        __m512i values;
    };
    static Scanned ScanBlock(const unsigned char* text) noexcept {
        const __m512i chars = _mm512_loadu_si512(text);
        return {chars, avx512::Values(chars)};
    }
    // The block's other bytes read as 0x80, outside the alphabet.
    static Scanned ScanTail(const unsigned char* text, size_t chars) noexcept {
        const __m512i block = _mm512_mask_loadu_epi8(avx512::Load(avx512::kHighBits), FirstBytes(chars), text);
        return {block, avx512::Values(block)};
    }
    static Mask AlphabetOf(const Scanned& s) noexcept { return avx512::AlphabetOfMarks(avx512::Marks(s.values, s.chars)); }
    static bool HasPad(const Scanned& s) noexcept { return AnyBit(avx512::Pads(s.chars)); }

    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        _mm512_storeu_si512(out, avx512::Compact(s.chars, keep));
        return BitCount(keep);
    }
    // Compact of every alphabet character, the mask kept in its register:
    // handed out as an integer and back, a 32-bit build moved it through
    // memory in two halves and read it back whole, which the stores cannot
    // forward (bench/README.md).
    static size_t CompactAlphabet(const Scanned& s, unsigned char* out) noexcept {
        const __mmask64 keep = avx512::AlphabetOfMarks(avx512::Marks(s.values, s.chars));
        _mm512_storeu_si512(out, avx512::Compact(s.chars, keep));
        return BitCount(keep);
    }
    // The bits of a mask; a 32-bit build counts its halves, each moved
    // straight from the mask register (GCC would move the whole mask
    // through memory).
    static size_t BitCount(__mmask64 m) noexcept {
#if defined(__i386__)
        uint32_t low;
        uint32_t high;
        __asm__("kmovd %1, %0" : "=r"(low) : "k"(m));
        __asm__("kmovd %1, %0" : "=r"(high) : "k"(_kshiftri_mask64(m, 32)));
        return static_cast<size_t>(__builtin_popcount(low) + __builtin_popcount(high));
#else
        return static_cast<size_t>(__builtin_popcountll(m));
#endif
    }

    // Streaming: four blocks per step, their 192 bytes as three aligned
    // 64-byte stores, so that the output is never read in.
    static constexpr size_t kStreamAlign = 64;
    static constexpr size_t kDecodeStreamBlocks = 4;

    static Outside DecodeStreamStep(const unsigned char* text, unsigned char* destination) noexcept {
        return DecodeSteps<true>(text, destination);
    }
    // The same with ordinary stores, for clean text in the caches: three
    // 64-byte stores for four blocks, which the driver aligns where it can,
    // instead of four that mostly cross a cache line, and three permutes
    // instead of four.
    static Outside DecodeStep(const unsigned char* text, unsigned char* destination) noexcept {
        return DecodeSteps<false>(text, destination);
    }
    template <bool kStreaming>
    static void Store64(__m512i* destination, __m512i bytes) noexcept {
        if constexpr (kStreaming) {
            _mm512_stream_si512(destination, bytes);
        } else {
            _mm512_storeu_si512(destination, bytes);
        }
    }
    template <bool kStreaming>
    static Outside DecodeSteps(const unsigned char* text, unsigned char* destination) noexcept {
        const __m512i c0 = _mm512_loadu_si512(text);
        const __m512i c1 = _mm512_loadu_si512(text + 64);
        const __m512i c2 = _mm512_loadu_si512(text + 128);
        const __m512i c3 = _mm512_loadu_si512(text + 192);
        const __m512i v0 = avx512::Values(c0);
        const __m512i v1 = avx512::Values(c1);
        const __m512i v2 = avx512::Values(c2);
        const __m512i v3 = avx512::Values(c3);
        // (vpternlogd 0xFE: A | B | C.)
        const __m512i marks =
            _mm512_ternarylogic_epi32(_mm512_ternarylogic_epi32(avx512::Marks(v0, c0), avx512::Marks(v1, c1),
                                                                avx512::Marks(v2, c2), 0xFE),
                                      avx512::Marks(v3, c3), _mm512_setzero_si512(), 0xFE);
        if constexpr (kStreaming) {
            // Tested as an integer here: with the test in the mask register
            // the 32-bit streaming loop measured slower.
            if (avx512::OutsideOfMarks(marks) != 0) return marks;
        } else {
            if (AnyOutside(marks)) return marks;
        }
        const __m512i g0 = avx512::GroupBits(v0);
        const __m512i g1 = avx512::GroupBits(v1);
        const __m512i g2 = avx512::GroupBits(v2);
        const __m512i g3 = avx512::GroupBits(v3);
        const auto& order = avx512::kStreamOrder.index;
        auto* o = reinterpret_cast<__m512i*>(destination);
        Store64<kStreaming>(o, _mm512_permutex2var_epi8(g0, avx512::LoadTable(order[0].bytes), g1));
        Store64<kStreaming>(o + 1, _mm512_permutex2var_epi8(g1, avx512::LoadTable(order[1].bytes), g2));
        Store64<kStreaming>(o + 2, _mm512_permutex2var_epi8(g2, avx512::LoadTable(order[2].bytes), g3));
        return marks;
    }

    static void Fence() noexcept { std::atomic_thread_fence(std::memory_order_seq_cst); }

    static constexpr Tuning kTuning{
        // With streaming stores the input is asked for this far ahead: the
        // hardware prefetchers stop at every 4 KiB page. A prefetch is a
        // hint, never an access: one past the end of the input reads
        // nothing.
        .streamPrefetchInput = 2048,
        // 2 KiB of gathered characters stays in the first-level cache, and
        // each flush's own work is spread over some thirty blocks.
        .decodePackedFlush = 2048,
        // vpcompressb gathers a block in one step: short text with other
        // bytes is gathered before the whole decoder would set up its
        // line and scan loops (beyond this the line loop measured faster).
        .gatherTextUpTo = 2048,
    };
};

static_assert(StreamsDecoded<Avx512Primitives> && DecodesSteps<Avx512Primitives> && DecodesHalves<Avx512Primitives> &&
              SpreadsLines<Avx512Primitives> && CompactsAlphabet<Avx512Primitives> && Tuned<Avx512Primitives> &&
              EncodesTails<Avx512Primitives> && DecodesTails<Avx512Primitives> && EncodesSteps<Avx512Primitives>);

}  // namespace kvz::kernels
