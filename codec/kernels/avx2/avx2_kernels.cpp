// The AVX2 kernel set: thirty-two characters per step. vpshufb works within
// each 128-bit lane, so every step is two SSSE3 steps side by side; lines
// and tails shorter than a step go to the SSSE3-width code or the scalar.
#include "codec/kernels/x86.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "codec/kernels/portable.h"
#include "codec/kernels/simd_tables.h"
#include "codec/tables.h"

namespace kvz::kernels {
namespace {

KVZ_TARGET_AVX2 inline __m256i Broadcast16(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// Bytes b0 b1 b2 of each group as b1 b0 b2 b1 in a 32-bit lane, taking the
// groups from bytes first..first+11 of each 128-bit lane.
KVZ_TARGET_AVX2 inline __m256i GroupShuffle(int first) {
    return _mm256_add_epi8(_mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10),
                           _mm256_set1_epi8(static_cast<char>(first)));
}

KVZ_TARGET_AVX2 inline __m256i EncodeLanes(__m256i in) {
    const __m256i ac =
        _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)), _mm256_set1_epi32(0x04000040));
    const __m256i bd =
        _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)), _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(ac, bd);
    __m256i run = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    const __m256i offsets = _mm256_setr_epi8(
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 0, 0,  //
        'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
        '0' - 52, '+' - 62, '/' - 63, 0, 0);
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, run));
}

// Two loads, at `low` and `high`, one per 128-bit lane.
KVZ_TARGET_AVX2 inline __m256i LoadLanes(const unsigned char* low, const unsigned char* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK void Avx2EncodeGroups(const unsigned char* source, size_t groups,
                                                      unsigned char* destination) noexcept {
    const size_t bytes = groups * 3;
    if (bytes < 28) {
        kSsse3Kernels.encodeGroups(source, groups, destination);
        return;
    }
    const __m256i shuffle = GroupShuffle(0);
    size_t i = 0;
    size_t o = 0;
    for (; bytes - i >= 28; i += 24, o += 32) {
        const __m256i in = LoadLanes(source + i, source + i + 12);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + o), EncodeLanes(_mm256_shuffle_epi8(in, shuffle)));
    }
    if (i == bytes) return;
    // Up to nine groups are left: one on its own, then the last eight (again,
    // in part) from loads that end with the span.
    if (bytes - i > 24) PortableEncodeGroups(source + i, 1, destination + o);
    const __m256i in = LoadLanes(source + bytes - 28, source + bytes - 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + groups * 4 - 32),
                        EncodeLanes(_mm256_shuffle_epi8(in, GroupShuffle(4))));
}

size_t Avx2EncodeLines(const unsigned char* source, size_t groups, unsigned char* destination, size_t lineGroups,
                       size_t* column, const unsigned char* breakBytes, size_t b) noexcept {
    return EncodeLinesWith(Avx2EncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
}

KVZ_TARGET_AVX2 inline uint32_t AlphabetMask(__m256i chars) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(chars, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble);
    const __m256i outside = _mm256_and_si256(_mm256_shuffle_epi8(Broadcast16(simd::kNibbles.low.data()), low),
                                             _mm256_shuffle_epi8(Broadcast16(simd::kNibbles.high.data()), high));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(outside, _mm256_setzero_si256())));
}

// Thirty-two alphabet characters to their twenty-four bytes, in bytes 0..23.
KVZ_TARGET_AVX2 inline __m256i DecodeAlphabet(__m256i chars) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chars, 4), _mm256_set1_epi8(0x0F));
    const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
    const __m256i values = _mm256_add_epi8(
        chars, _mm256_shuffle_epi8(Broadcast16(simd::kDecodeOffsets.offset.data()), _mm256_add_epi8(high, slash)));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i lanes = _mm256_shuffle_epi8(
        words, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
}

inline void DecodeScalarGroup(const unsigned char* chars, unsigned char* destination) noexcept {
    const auto& t = tables::kDecodeShifted;
    const uint32_t v = t[0][chars[0]] | t[1][chars[1]] | t[2][chars[2]] | t[3][chars[3]];
    destination[0] = static_cast<unsigned char>(v >> 16);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v);
}

KVZ_TARGET_AVX2 inline __m128i PackShuffle(unsigned lowMask, unsigned highMask) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[lowMask].data())),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[highMask].data())));
}

constexpr size_t kPackedFlush = 512;
constexpr size_t kBlock = 32;

// Appends the characters of `chars` marked in `keep` to packed + pending.
KVZ_TARGET_AVX2 inline size_t PackAlphabet(__m256i chars, uint32_t keep, unsigned char* packed, size_t pending) {
    const __m256i highHalves = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8,  //
                                                0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    const unsigned m0 = keep & 0xFF;
    const unsigned m1 = (keep >> 8) & 0xFF;
    const unsigned m2 = (keep >> 16) & 0xFF;
    const unsigned m3 = keep >> 24;
    const __m256i shuffle = _mm256_add_epi8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(PackShuffle(m0, m1)), PackShuffle(m2, m3), 1), highHalves);
    const __m256i kept = _mm256_shuffle_epi8(chars, shuffle);
    const __m128i keptLow = _mm256_castsi256_si128(kept);
    const __m128i keptHigh = _mm256_extracti128_si256(kept, 1);
    const size_t c0 = simd::kPackCount[m0];
    const size_t c1 = c0 + simd::kPackCount[m1];
    const size_t c2 = c1 + simd::kPackCount[m2];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending), keptLow);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending + c0), _mm_unpackhi_epi64(keptLow, keptLow));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending + c1), keptHigh);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending + c2), _mm_unpackhi_epi64(keptHigh, keptHigh));
    return pending + c2 + simd::kPackCount[m3];
}

KVZ_TARGET_AVX2 KVZ_ALIGN_STACK DecodeStep Avx2DecodeGroups(const unsigned char* text, size_t length,
                                                            unsigned char* destination, size_t capacity) noexcept {
    alignas(32) unsigned char packed[kPackedFlush + 2 * kBlock];
    size_t pending = 0;
    size_t i = 0;
    size_t out = 0;
    bool stopped = false;  // at a "=" or for want of room: the tail decides
    const __m256i pad = _mm256_set1_epi8('=');
    while (length - i >= kBlock) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
        const uint32_t alphabet = AlphabetMask(chars);
        if (alphabet == 0xFFFFFFFFu) {
            if (pending == 0) {
                if (capacity - out < kBlock) {
                    stopped = true;
                    break;
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out), DecodeAlphabet(chars));
                out += 24;
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + pending), chars);
                pending += kBlock;
            }
        } else {
            if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, pad)) != 0) {
                stopped = true;
                break;
            }
            pending = PackAlphabet(chars, alphabet, packed, pending);
        }
        i += kBlock;
        if (pending >= kPackedFlush) {
            size_t done = 0;
            for (; pending - done >= kBlock && capacity - out >= kBlock; done += kBlock, out += 24) {
                const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + done));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out), DecodeAlphabet(block));
            }
            std::memmove(packed, packed + done, pending - done);
            pending -= done;
            if (pending >= kBlock) {
                stopped = true;
                break;
            }
        }
    }
    // The last characters of the span: one more block that ends with it,
    // keeping only what the loop has not seen.
    if (!stopped && i < length && length >= kBlock) {
        const size_t seen = kBlock - (length - i);
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + length - kBlock));
        const uint32_t fresh = ~((1u << seen) - 1u);
        if ((static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(chars, pad))) & fresh) == 0) {
            pending = PackAlphabet(chars, AlphabetMask(chars) & fresh, packed, pending);
            i = length;
        }
    }
    size_t done = 0;
    for (; pending - done >= kBlock && capacity - out >= kBlock; done += kBlock, out += 24) {
        const __m256i block = _mm256_load_si256(reinterpret_cast<const __m256i*>(packed + done));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + out), DecodeAlphabet(block));
    }
    for (; pending - done >= 4 && capacity - out >= 3; done += 4, out += 3) DecodeScalarGroup(packed + done, destination + out);
    const size_t end = out == 0 ? 0 : EndOfDecodedGroups(text, i, pending - done);
    // Whole span seen and fewer than four characters left: nothing more to do.
    if (!stopped && i == length && pending - done < 4) return {end, out};
    const DecodeStep tail = kSsse3Kernels.decodeGroups(text + end, length - end, destination + out, capacity - out);
    return {end + tail.consumed, out + tail.written};
}

}  // namespace

const KernelSet kAvx2Kernels = {"avx2", Avx2EncodeGroups, Avx2EncodeLines, Avx2DecodeGroups};

}  // namespace kvz::kernels

#endif
