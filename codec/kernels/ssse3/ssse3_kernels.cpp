// The SSSE3 kernel set: sixteen characters per step, pshufb for every
// look-up (encoding offsets, character classes, left-packing).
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

// Bytes b0 b1 b2 of each group laid out as b1 b0 b2 b1 in a 32-bit lane, for
// the groups at bytes first..first+11 of a load (first is 0, or 4 for a load
// that ends with the span).
KVZ_TARGET_SSSE3 inline __m128i GroupShuffle(int first) {
    return _mm_add_epi8(_mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10), _mm_set1_epi8(static_cast<char>(first)));
}

// Four groups laid out by GroupShuffle to their sixteen characters.
KVZ_TARGET_SSSE3 inline __m128i EncodeLanes(__m128i in) {
    // a and c (the first and third 6-bit values) shifted down by a multiply
    // high, b and d shifted up by a multiply low: one byte per value.
    const __m128i ac = _mm_mulhi_epu16(_mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
    const __m128i bd = _mm_mullo_epi16(_mm_and_si128(in, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
    const __m128i values = _mm_or_si128(ac, bd);
    // The alphabet is five runs; each run adds its own offset to the value.
    // 0..25 -> 0, 26..51 -> 1, 52..61 -> 2..11, 62 -> 12, 63 -> 13.
    __m128i run = _mm_subs_epu8(values, _mm_set1_epi8(51));
    run = _mm_sub_epi8(run, _mm_cmpgt_epi8(values, _mm_set1_epi8(25)));
    const __m128i offsets = _mm_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 0, 0);
    return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, run));
}

KVZ_TARGET_SSSE3 KVZ_ALIGN_STACK void Ssse3EncodeGroups(const unsigned char* source, size_t groups,
                                                        unsigned char* destination) noexcept {
    const size_t bytes = groups * 3;
    const __m128i shuffle = GroupShuffle(0);
    size_t i = 0;
    size_t o = 0;
    for (; bytes - i >= 16; i += 12, o += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + o), EncodeLanes(_mm_shuffle_epi8(in, shuffle)));
    }
    if (i == bytes) return;
    if (bytes >= 16) {
        // Up to five groups are left: one on its own, then the last four
        // (again, in part) from a load that ends with the span.
        if (bytes - i > 12) PortableEncodeGroups(source + i, 1, destination + o);
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + bytes - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + groups * 4 - 16),
                         EncodeLanes(_mm_shuffle_epi8(in, GroupShuffle(4))));
        return;
    }
    PortableEncodeGroups(source + i, (bytes - i) / 3, destination + o);
}

// As Ssse3EncodeGroups, with the bulk written by streaming stores to
// 16-byte aligned addresses.
KVZ_TARGET_SSSE3 KVZ_ALIGN_STACK void Ssse3EncodeGroupsStreaming(const unsigned char* source, size_t groups,
                                                                 unsigned char* destination) noexcept {
    const auto address = reinterpret_cast<uintptr_t>(destination);
    if (groups < 64 || (address & 3) != 0) {
        Ssse3EncodeGroups(source, groups, destination);
        return;
    }
    const size_t head = ((16 - (address & 15)) & 15) / 4;
    PortableEncodeGroups(source, head, destination);
    const size_t bytes = groups * 3;
    const __m128i shuffle = GroupShuffle(0);
    size_t i = head * 3;
    size_t o = head * 4;
    for (; bytes - i >= 16; i += 12, o += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_stream_si128(reinterpret_cast<__m128i*>(destination + o), EncodeLanes(_mm_shuffle_epi8(in, shuffle)));
    }
    Ssse3EncodeGroups(source + i, (bytes - i) / 3, destination + o);
}

size_t Ssse3EncodeLines(const unsigned char* source, size_t groups, unsigned char* destination, size_t lineGroups,
                        size_t* column, const unsigned char* breakBytes, size_t b) noexcept {
    return EncodeLinesWith(Ssse3EncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
}

// A bit per character of the alphabet.
KVZ_TARGET_SSSE3 inline unsigned AlphabetMask(__m128i chars) {
    const __m128i lowClasses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kNibbles.low.data()));
    const __m128i highClasses = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kNibbles.high.data()));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(chars, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(chars, 4), nibble);
    const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(lowClasses, low), _mm_shuffle_epi8(highClasses, high));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())));
}

// Sixteen alphabet characters to their twelve bytes, in bytes 0..11.
KVZ_TARGET_SSSE3 inline __m128i DecodeAlphabet(__m128i chars) {
    const __m128i offsetTable = _mm_loadu_si128(reinterpret_cast<const __m128i*>(simd::kDecodeOffsets.offset.data()));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(chars, 4), _mm_set1_epi8(0x0F));
    const __m128i slash = _mm_cmpeq_epi8(chars, _mm_set1_epi8('/'));
    const __m128i values = _mm_add_epi8(chars, _mm_shuffle_epi8(offsetTable, _mm_add_epi8(high, slash)));
    // Four 6-bit values per lane to one 24-bit number, then its bytes in
    // order, high first.
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i words = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    return _mm_shuffle_epi8(words, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

inline void DecodeScalarGroup(const unsigned char* chars, unsigned char* destination) noexcept {
    const auto& t = tables::kDecodeShifted;
    const uint32_t v = t[0][chars[0]] | t[1][chars[1]] | t[2][chars[2]] | t[3][chars[3]];
    destination[0] = static_cast<unsigned char>(v >> 16);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v);
}

// Alphabet characters gathered from blocks that held others; decoded in
// bulk once enough have been collected, so that loads never wait on the
// stores that just packed them.
constexpr size_t kPackedFlush = 256;
constexpr size_t kBlock = 16;

KVZ_TARGET_SSSE3 KVZ_ALIGN_STACK DecodeStep Ssse3DecodeGroups(const unsigned char* text, size_t length,
                                                              unsigned char* destination, size_t capacity) noexcept {
    alignas(16) unsigned char packed[kPackedFlush + 2 * kBlock];
    size_t pending = 0;
    size_t i = 0;
    size_t out = 0;
    while (length - i >= kBlock) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const unsigned alphabet = AlphabetMask(chars);
        if (alphabet == 0xFFFF && pending == 0) {
            if (capacity - out < kBlock) break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out), DecodeAlphabet(chars));
            i += kBlock;
            out += 12;
            continue;
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8('='))) != 0) break;
        // Left-pack the alphabet characters, eight bytes at a time.
        const unsigned low = alphabet & 0xFF;
        const unsigned high = alphabet >> 8;
        const __m128i shuffle =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffle[low].data())),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(simd::kPackShuffleUpper[high].data())));
        const __m128i kept = _mm_shuffle_epi8(chars, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending), kept);
        pending += simd::kPackCount[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(packed + pending), _mm_unpackhi_epi64(kept, kept));
        pending += simd::kPackCount[high];
        i += kBlock;
        if (pending >= kPackedFlush) {
            size_t done = 0;
            for (; pending - done >= kBlock && capacity - out >= kBlock; done += kBlock, out += 12) {
                const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(packed + done));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out), DecodeAlphabet(block));
            }
            std::memmove(packed, packed + done, pending - done);
            pending -= done;
            if (pending >= kBlock) break;  // no room left for whole blocks
        }
    }
    // Decode what is packed, whole groups only; the rest is left for the
    // next call, which meets those characters again in the text.
    size_t done = 0;
    for (; pending - done >= kBlock && capacity - out >= kBlock; done += kBlock, out += 12) {
        const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(packed + done));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + out), DecodeAlphabet(block));
    }
    for (; pending - done >= 4 && capacity - out >= 3; done += 4, out += 3) DecodeScalarGroup(packed + done, destination + out);
    const size_t end = out == 0 ? 0 : EndOfDecodedGroups(text, i, pending - done);
    const DecodeStep tail = DecodeGroupsPassingOver(text + end, length - end, destination + out, capacity - out);
    return {end + tail.consumed, out + tail.written};
}

const KernelSet kSsse3StreamingKernels = {"ssse3-streaming", Ssse3EncodeGroupsStreaming, Ssse3EncodeLines,
                                          Ssse3DecodeGroups};

}  // namespace

const KernelSet kSsse3Kernels = {"ssse3", Ssse3EncodeGroups, Ssse3EncodeLines, Ssse3DecodeGroups, &kSsse3StreamingKernels};

}  // namespace kvz::kernels

#endif
