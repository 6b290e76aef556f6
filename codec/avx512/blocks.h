// The block algorithms of the AVX-512 set, 64 characters a step.
//
// Encoding: vpermb gathers the 48 bytes of 16 groups into one 32-bit lane per
// group, vpmultishiftqb cuts out the four 6-bit fields of each lane, and one
// vpermb over the 64-character alphabet translates them (vpermb reads only
// the low six bits of each index, so the fields need no masking).
//
// Decoding: vpermi2b translates 64 characters at once through a 128-entry
// table whose high bit marks characters outside the alphabet; a character of
// 0x80 or above is outside too, which the same high bit of the character
// itself says. vpmaddubsw and vpmaddwd join four 6-bit values into 24 bits
// per lane, and vpermb compacts the lanes into 48 bytes. Text with
// characters outside the alphabet is squeezed by vpcompressb into a stage
// of values, which is then decoded block by block.
//
// Nothing here knows lines, "=" rules or checkpoints: these are the pieces
// the set's kernels are built from.
#pragma once

#include "codec/avx512/target.h"

#if KVZ_AVX512_KERNELS

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/base64.h"
#include "codec/tables.h"

namespace kvz::avx512 {

// The first n bytes of a block, n from 0 to 64. Plain integer arithmetic,
// which the 32-bit build does in two halves.
inline __mmask64 FirstBytes(size_t n) noexcept {
    return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

inline constexpr std::array<uint8_t, 64> kEncodeShuffle = [] {
    // Group g's bytes b0 b1 b2 as b1 b0 b2 b1 in lane g: read as a 32-bit
    // little-endian word, the four fields then start at bits 10, 4, 22, 16.
    std::array<uint8_t, 64> t{};
    for (int g = 0; g < 16; ++g) {
        t[4 * g] = static_cast<uint8_t>(3 * g + 1);
        t[4 * g + 1] = static_cast<uint8_t>(3 * g);
        t[4 * g + 2] = static_cast<uint8_t>(3 * g + 2);
        t[4 * g + 3] = static_cast<uint8_t>(3 * g + 1);
    }
    return t;
}();

// Where vpmultishiftqb takes each character's field from, per 64-bit lane
// (two groups): 10, 4, 22, 16 and the same plus 32.
inline constexpr long long kEncodeFieldShifts = 0x3036242a1016040aLL;

// The 6-bit value of characters 0 to 127; "=" has kPadMark and every other
// character outside the alphabet kOutsideMark. A character of 0x80 or above
// is outside too: its own bit 7 says so, and vpermi2b, which reads only the
// low seven bits of each index, gives it some entry of this table. So a
// character is outside exactly when (value | (character & 0x80)) has a bit
// of kMarkBits, and is "=" exactly when value & ~character has bit 7: both
// one vpternlogd, with no compare per character.
inline constexpr uint8_t kPadMark = 0x80;
inline constexpr uint8_t kOutsideMark = 0x40;
inline constexpr uint8_t kMarkBits = kPadMark | kOutsideMark;
inline constexpr std::array<uint8_t, 128> kDecodeTable = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        const uint8_t v = tables::kDecodeValue[c];
        t[c] = c == kBase64Pad ? kPadMark : v == tables::kOutside ? kOutsideMark : v;
    }
    return t;
}();

// After the multiply-adds each 32-bit lane holds a group's 24 bits, its
// first byte highest: the three bytes of lane g, highest first, go to
// 3g, 3g + 1 and 3g + 2. The last 16 bytes are left as they fall.
inline constexpr std::array<uint8_t, 64> kPackOrder = [] {
    std::array<uint8_t, 64> t{};
    for (int j = 0; j < 48; ++j) t[j] = static_cast<uint8_t>(4 * (j / 3) + 2 - j % 3);
    for (int j = 48; j < 64; ++j) t[j] = static_cast<uint8_t>(j);
    return t;
}();

inline constexpr std::array<uint8_t, 64> kByteIndex = [] {
    std::array<uint8_t, 64> t{};
    for (int j = 0; j < 64; ++j) t[j] = static_cast<uint8_t>(j);
    return t;
}();

KVZ_TARGET_AVX512 inline __m512i LoadTable(const uint8_t* table) noexcept { return _mm512_loadu_si512(table); }

// vpermb and vpmultishiftqb. Written as their zero-masked forms with every
// lane selected (the same instructions): the plain intrinsics of GCC 12 pass
// an undefined vector that -Wmaybe-uninitialized reports.
KVZ_TARGET_AVX512 inline __m512i PermuteBytes(__m512i indices, __m512i table) noexcept {
    return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, indices, table);
}

KVZ_TARGET_AVX512 inline __m512i MultiShift(__m512i shifts, __m512i lanes) noexcept {
    return _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shifts, lanes);
}

// The encoding constants, loaded once per call so that loops keep them in
// registers.
struct EncodeConstants {
    __m512i shuffle;
    __m512i shifts;
    __m512i alphabet;
};

KVZ_TARGET_AVX512 inline EncodeConstants LoadEncodeConstants() noexcept {
    return {LoadTable(kEncodeShuffle.data()), _mm512_set1_epi64(kEncodeFieldShifts),
            _mm512_loadu_si512(Base64Alphabet)};
}

// The 64 characters of the 16 groups in bytes 0..47 of `bytes`.
KVZ_TARGET_AVX512 inline __m512i EncodeBlock(__m512i bytes, const EncodeConstants& k) noexcept {
    const __m512i lanes = PermuteBytes(k.shuffle, bytes);
    const __m512i fields = MultiShift(k.shifts, lanes);
    return PermuteBytes(fields, k.alphabet);
}

// Encodes `groups` whole groups: reads exactly groups * 3 bytes, writes
// exactly groups * 4 characters. Full blocks load 64 bytes while that many
// remain; the last blocks use masked loads and stores, which touch nothing
// outside their mask.
KVZ_TARGET_AVX512 inline void EncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination,
                                           const EncodeConstants& k) noexcept {
    const size_t bytes = groups * 3;
    size_t i = 0;
    size_t o = 0;
    for (; bytes - i >= 3 * 48 + 64; i += 4 * 48, o += 4 * 64) {
        const __m512i in0 = _mm512_loadu_si512(source + i);
        const __m512i in1 = _mm512_loadu_si512(source + i + 48);
        const __m512i in2 = _mm512_loadu_si512(source + i + 96);
        const __m512i in3 = _mm512_loadu_si512(source + i + 144);
        _mm512_storeu_si512(destination + o, EncodeBlock(in0, k));
        _mm512_storeu_si512(destination + o + 64, EncodeBlock(in1, k));
        _mm512_storeu_si512(destination + o + 128, EncodeBlock(in2, k));
        _mm512_storeu_si512(destination + o + 192, EncodeBlock(in3, k));
    }
    for (; bytes - i >= 64; i += 48, o += 64) {
        _mm512_storeu_si512(destination + o, EncodeBlock(_mm512_loadu_si512(source + i), k));
    }
    for (; bytes - i >= 48; i += 48, o += 64) {
        const __m512i in = _mm512_maskz_loadu_epi8(FirstBytes(48), source + i);
        _mm512_storeu_si512(destination + o, EncodeBlock(in, k));
    }
    if (i == bytes) return;
    const size_t rest = bytes - i;
    const __m512i in = _mm512_maskz_loadu_epi8(FirstBytes(rest), source + i);
    _mm512_mask_storeu_epi8(destination + o, FirstBytes(rest / 3 * 4), EncodeBlock(in, k));
}

// The decoding constants.
struct DecodeConstants {
    __m512i tableLow;   // characters 0..63
    __m512i tableHigh;  // characters 64..127
    __m512i pad;
    __m512i markBits;
    __m512i highBit;
    __m512i pairWeights;  // vpmaddubsw: 64 * first + second
    __m512i quadWeights;  // vpmaddwd: 4096 * first pair + second pair
    __m512i packOrder;
    __m512i byteIndex;
};

KVZ_TARGET_AVX512 inline DecodeConstants LoadDecodeConstants() noexcept {
    return {LoadTable(kDecodeTable.data()),
            LoadTable(kDecodeTable.data() + 64),
            _mm512_set1_epi8(static_cast<char>(kBase64Pad)),
            _mm512_set1_epi8(static_cast<char>(kMarkBits)),
            _mm512_set1_epi8(static_cast<char>(0x80)),
            _mm512_set1_epi32(0x01400140),
            _mm512_set1_epi32(0x00011000),
            LoadTable(kPackOrder.data()),
            LoadTable(kByteIndex.data())};
}

// The 6-bit values of 64 characters (meaningless for those outside the
// alphabet).
KVZ_TARGET_AVX512 inline __m512i Values(__m512i chars, const DecodeConstants& k) noexcept {
    return _mm512_permutex2var_epi8(k.tableLow, chars, k.tableHigh);
}

// value | (character & 0x80): a byte with a bit of kMarkBits is a character
// outside the alphabet. (vpternlogd 0xF8: A | (B & C).)
KVZ_TARGET_AVX512 inline __m512i Marks(__m512i values, __m512i chars, const DecodeConstants& k) noexcept {
    return _mm512_ternarylogic_epi32(values, chars, k.highBit, 0xF8);
}

KVZ_TARGET_AVX512 inline __mmask64 InAlphabet(__m512i marks, const DecodeConstants& k) noexcept {
    return _mm512_testn_epi8_mask(marks, k.markBits);
}

// seen | (value & ~character): bit 7 of a byte is set once a "=" has been
// met at its place. (vpternlogd 0xF4: A | (B & ~C).)
KVZ_TARGET_AVX512 inline __m512i PadsSeen(__m512i seen, __m512i values, __m512i chars) noexcept {
    return _mm512_ternarylogic_epi32(seen, values, chars, 0xF4);
}

// The 6-bit values of 64 characters, and the mask of those outside the
// alphabet.
KVZ_TARGET_AVX512 inline __m512i Translate(__m512i chars, const DecodeConstants& k, __mmask64& outside) noexcept {
    const __m512i values = Values(chars, k);
    outside = _mm512_test_epi8_mask(Marks(values, chars, k), k.markBits);
    return values;
}

// 64 values (16 groups) to their 48 bytes, in bytes 0..47.
KVZ_TARGET_AVX512 inline __m512i Pack(__m512i values, const DecodeConstants& k) noexcept {
    const __m512i pairs = _mm512_maddubs_epi16(values, k.pairWeights);
    const __m512i groups = _mm512_madd_epi16(pairs, k.quadWeights);
    return PermuteBytes(k.packOrder, groups);
}

// The values of the characters in `keep`, moved to the front in order.
KVZ_TARGET_AVX512 inline __m512i Compact(__m512i values, __mmask64 keep) noexcept {
    return _mm512_maskz_compress_epi8(keep, values);
}

// Where the decoded groups end: `end` is where the scan stopped, with the
// last `leftover` alphabet characters before it not decoded. Right
// after the last decoded group's fourth character, before any characters
// outside the alphabet that follow it.
inline size_t EndOfGroups(const unsigned char* text, size_t end, size_t leftover) noexcept {
    const auto inAlphabet = [text](size_t at) { return tables::kDecodeValue[text[at]] != tables::kOutside; };
    while (leftover > 0) {
        if (inAlphabet(--end)) --leftover;
    }
    while (!inAlphabet(end - 1)) --end;
    return end;
}

struct DecodedSpan {
    size_t consumed;  // ends right after the last decoded group's fourth character
    size_t written;   // three bytes per group
};

// Stores the 48 bytes of a full block: one plain store of 64 bytes where
// the room allows, a masked one near the end of the room.
KVZ_TARGET_AVX512 inline void StoreBlockBytes(unsigned char* at, size_t room, __m512i bytes) noexcept {
    if (room >= 64) {
        _mm512_storeu_si512(at, bytes);
    } else {
        _mm512_mask_storeu_epi8(at, FirstBytes(48), bytes);
    }
}

// Clean text, the common case: four blocks a step, straight through, while
// none of them holds a character outside the alphabet.
KVZ_TARGET_AVX512 inline void DecodeCleanBlocks(const unsigned char* text, size_t length, size_t& i,
                                                unsigned char* destination, size_t capacity, size_t& out,
                                                const DecodeConstants& k) noexcept {
    for (; length - i >= 256 && capacity - out >= 4 * 48 + 16; i += 256, out += 4 * 48) {
        const __m512i c0 = _mm512_loadu_si512(text + i);
        const __m512i c1 = _mm512_loadu_si512(text + i + 64);
        const __m512i c2 = _mm512_loadu_si512(text + i + 128);
        const __m512i c3 = _mm512_loadu_si512(text + i + 192);
        const __m512i v0 = Values(c0, k);
        const __m512i v1 = Values(c1, k);
        const __m512i v2 = Values(c2, k);
        const __m512i v3 = Values(c3, k);
        // (vpternlogd 0xFE: A | B | C.)
        const __m512i marks = _mm512_ternarylogic_epi32(
            _mm512_ternarylogic_epi32(Marks(v0, c0, k), Marks(v1, c1, k), Marks(v2, c2, k), 0xFE), Marks(v3, c3, k),
            _mm512_setzero_si512(), 0xFE);
        if (_mm512_test_epi8_mask(marks, k.markBits) != 0) return;
        _mm512_storeu_si512(destination + out, Pack(v0, k));
        _mm512_storeu_si512(destination + out + 48, Pack(v1, k));
        _mm512_storeu_si512(destination + out + 96, Pack(v2, k));
        _mm512_storeu_si512(destination + out + 144, Pack(v3, k));
    }
}

// Squeezes the characters outside the alphabet out of four blocks of text
// with no "=" into the stage at `staged`. False, touching nothing, when one
// of the blocks holds a "=".
KVZ_TARGET_AVX512 inline bool GatherFourBlocks(const unsigned char* text, unsigned char* stage, size_t& staged,
                                               const DecodeConstants& k) noexcept {
    const __m512i c0 = _mm512_loadu_si512(text);
    const __m512i c1 = _mm512_loadu_si512(text + 64);
    const __m512i c2 = _mm512_loadu_si512(text + 128);
    const __m512i c3 = _mm512_loadu_si512(text + 192);
    const __m512i v0 = Values(c0, k);
    const __m512i v1 = Values(c1, k);
    const __m512i v2 = Values(c2, k);
    const __m512i v3 = Values(c3, k);
    __m512i pads = PadsSeen(_mm512_setzero_si512(), v0, c0);
    pads = PadsSeen(pads, v1, c1);
    pads = PadsSeen(pads, v2, c2);
    pads = PadsSeen(pads, v3, c3);
    if (_mm512_movepi8_mask(pads) != 0) return false;
    const __mmask64 in0 = InAlphabet(Marks(v0, c0, k), k);
    const __mmask64 in1 = InAlphabet(Marks(v1, c1, k), k);
    const __mmask64 in2 = InAlphabet(Marks(v2, c2, k), k);
    const __mmask64 in3 = InAlphabet(Marks(v3, c3, k), k);
    _mm512_storeu_si512(stage + staged, Compact(v0, in0));
    staged += static_cast<size_t>(__builtin_popcountll(in0));
    _mm512_storeu_si512(stage + staged, Compact(v1, in1));
    staged += static_cast<size_t>(__builtin_popcountll(in1));
    _mm512_storeu_si512(stage + staged, Compact(v2, in2));
    staged += static_cast<size_t>(__builtin_popcountll(in2));
    _mm512_storeu_si512(stage + staged, Compact(v3, in3));
    staged += static_cast<size_t>(__builtin_popcountll(in3));
    return true;
}

// Compacted values are gathered this many at most before they are decoded.
// Gathering and decoding in two loops keeps each loop short and free of
// dependencies between blocks beyond one count; the first loads of the
// second loop span several stores of the first and wait for them, once per
// stage.
inline constexpr size_t kStageBytes = 2048;

// Decodes the groups of text[0, length) while there is room, passing over
// characters outside the alphabet and stopping before the first "=" (the
// group it falls in, and everything after, are left to the caller). Writes
// at most `capacity` bytes. Returns {0, 0} when no whole group was decoded.
KVZ_TARGET_AVX512 inline DecodedSpan DecodeSpan(const unsigned char* text, size_t length, unsigned char* destination,
                                                size_t capacity, const DecodeConstants& k) noexcept {
    // stage[first, first + staged): values gathered and not yet decoded.
    alignas(64) unsigned char stage[kStageBytes + 64];
    size_t first = 0;
    size_t staged = 0;
    size_t i = 0;
    size_t out = 0;
    bool ended = false;  // at a "=", at the end of the text, or out of room
    while (!ended) {
        // Back to the clean loop whenever nothing is pending (it gives up
        // at once on a block with characters outside the alphabet).
        if (staged == 0) DecodeCleanBlocks(text, length, i, destination, capacity, out, k);
        // Gather: squeeze the characters outside the alphabet out of each
        // block. The block with the first "=" or the end of the text is
        // taken up to there and ends the run.
        while (staged <= kStageBytes - 256 && length - i >= 256 && GatherFourBlocks(text + i, stage, staged, k)) {
            i += 256;
        }
        while (staged <= kStageBytes - 64) {
            const size_t available = length - i;
            __mmask64 outside;
            if (available >= 64) {
                const __m512i chars = _mm512_loadu_si512(text + i);
                const __m512i values = Translate(chars, k, outside);
                if (_mm512_cmpeq_epi8_mask(chars, k.pad) == 0) {
                    _mm512_storeu_si512(stage + staged, Compact(values, ~outside));
                    staged += static_cast<size_t>(__builtin_popcountll(~outside));
                    i += 64;
                    continue;
                }
            }
            const size_t take = available >= 64 ? 64 : available;
            const __m512i chars = _mm512_maskz_loadu_epi8(FirstBytes(take), text + i);
            const __m512i values = Translate(chars, k, outside);
            // Masked-out bytes load as 0: outside the alphabet, never "=".
            __mmask64 keep = ~outside;
            const __mmask64 pads = _mm512_cmpeq_epi8_mask(chars, k.pad);
            size_t advance = take;
            if (pads != 0) {
                keep &= (pads & (~pads + 1)) - 1;
                advance = static_cast<size_t>(__builtin_ctzll(pads));
            }
            _mm512_storeu_si512(stage + staged, Compact(values, keep));
            staged += static_cast<size_t>(__builtin_popcountll(keep));
            i += advance;
            ended = true;
            break;
        }
        // Decode the whole blocks gathered, as far as the room goes; the
        // rest (below one block) moves to the front of the stage.
        for (; staged >= 64; first += 64, staged -= 64, out += 48) {
            if (capacity - out < 48) {
                ended = true;
                break;
            }
            StoreBlockBytes(destination + out, capacity - out, Pack(_mm512_load_si512(stage + first), k));
        }
        if (ended) break;
        if (first > 0) {
            _mm512_store_si512(stage, _mm512_load_si512(stage + first));
            first = 0;
        }
    }
    // The last groups gathered, as many as the room takes.
    size_t groups = staged / 4;
    if (groups > 16) groups = 16;
    if (groups > (capacity - out) / 3) groups = (capacity - out) / 3;
    if (groups > 0) {
        const __m512i values = _mm512_maskz_loadu_epi8(FirstBytes(4 * groups), stage + first);
        _mm512_mask_storeu_epi8(destination + out, FirstBytes(3 * groups), Pack(values, k));
        out += 3 * groups;
    }
    if (out == 0) return {0, 0};
    return {EndOfGroups(text, i, staged - 4 * groups), out};
}

}  // namespace kvz::avx512

#endif
