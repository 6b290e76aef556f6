// The AVX-512 kernel set: the block algorithms of blocks.h behind the
// kernel table, 64 characters a step. Lines of 64 characters or more are
// written block by block, each block stored around the break that falls in
// it; shorter lines go through the shared line code.
#include "codec/avx512/kernels.h"

#if KVZ_AVX512_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "codec/avx512/blocks.h"
#include "codec/kernels/portable.h"

namespace kvz::kernels {
namespace {

using avx512::DecodeConstants;
using avx512::EncodeConstants;
using avx512::FirstBytes;

// The streaming variants ask for their input this far ahead: the hardware
// prefetchers stop at every 4 KiB page. A prefetch is a hint, never an
// access, so one past the end of the input reads nothing.
constexpr size_t kPrefetchAhead = 2048;

KVZ_TARGET_AVX512 KVZ_ALIGN_STACK void Avx512EncodeGroups(const unsigned char* source, size_t groups,
                                                          unsigned char* destination) noexcept {
    const EncodeConstants k = avx512::LoadEncodeConstants();
    avx512::EncodeGroups(source, groups, destination, k);
}

// As Avx512EncodeGroups, the bulk written by streaming stores to 64-byte
// aligned lines, so that no ordinary store of the head or the tail shares a
// line with them.
KVZ_TARGET_AVX512 KVZ_ALIGN_STACK void Avx512EncodeGroupsStreaming(const unsigned char* source, size_t groups,
                                                                   unsigned char* destination) noexcept {
    const EncodeConstants k = avx512::LoadEncodeConstants();
    const auto address = reinterpret_cast<uintptr_t>(destination);
    if (groups < 64 || (address & 3) != 0) {
        avx512::EncodeGroups(source, groups, destination, k);
        return;
    }
    const size_t head = ((64 - (address & 63)) & 63) / 4;
    avx512::EncodeGroups(source, head, destination, k);
    const size_t bytes = groups * 3;
    size_t i = head * 3;
    size_t o = head * 4;
    for (; bytes - i >= 64; i += 48, o += 64) {
        __builtin_prefetch(source + i + kPrefetchAhead, 0, 3);
        _mm512_stream_si512(reinterpret_cast<__m512i*>(destination + o),
                            avx512::EncodeBlock(_mm512_loadu_si512(source + i), k));
    }
    avx512::EncodeGroups(source + i, (bytes - i) / 3, destination + o, k);
}

// Where the next character goes and how many fit on its line before the
// break (1 to lineChars).
struct LinePlacement {
    unsigned char* out;
    size_t room;
    size_t lineChars;
    __m512i breakBytes;  // the break in its first b bytes
    size_t b;
};

// Places the first `count` characters of a block (1 to 64) on the lines.
// A line is at least 64 characters, so at most one break falls in a block:
// the characters before it are stored in place, the break after them, and
// the characters after it from the same register, b bytes further on.
KVZ_TARGET_AVX512 inline void PlaceBlock(__m512i chars, size_t count, LinePlacement& p) noexcept {
    if (count < p.room) {
        if (count == 64) {
            _mm512_storeu_si512(p.out, chars);
        } else {
            _mm512_mask_storeu_epi8(p.out, FirstBytes(count), chars);
        }
        p.out += count;
        p.room -= count;
        return;
    }
    const size_t before = p.room;
    const __mmask64 first = FirstBytes(before);
    _mm512_mask_storeu_epi8(p.out, first, chars);
    _mm512_mask_storeu_epi8(p.out + before, FirstBytes(p.b), p.breakBytes);
    if (count > before) _mm512_mask_storeu_epi8(p.out + p.b, FirstBytes(count) & ~first, chars);
    p.out += count + p.b;
    p.room = p.lineChars - (count - before);
}

KVZ_TARGET_AVX512 KVZ_ALIGN_STACK size_t Avx512EncodeLines(const unsigned char* source, size_t groups,
                                                           unsigned char* destination, size_t lineGroups,
                                                           size_t* column, const unsigned char* breakBytes,
                                                           size_t b) noexcept {
    if (lineGroups < 16 || b > 64) {
        return EncodeLinesWith(Avx512EncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
    }
    const EncodeConstants k = avx512::LoadEncodeConstants();
    LinePlacement p{destination, (lineGroups - *column) * 4, lineGroups * 4,
                    _mm512_maskz_loadu_epi8(FirstBytes(b), breakBytes), b};
    const size_t bytes = groups * 3;
    size_t i = 0;
    for (; bytes - i >= 64; i += 48) PlaceBlock(avx512::EncodeBlock(_mm512_loadu_si512(source + i), k), 64, p);
    for (; bytes - i >= 48; i += 48) {
        PlaceBlock(avx512::EncodeBlock(_mm512_maskz_loadu_epi8(FirstBytes(48), source + i), k), 64, p);
    }
    if (const size_t rest = bytes - i; rest > 0) {
        PlaceBlock(avx512::EncodeBlock(_mm512_maskz_loadu_epi8(FirstBytes(rest), source + i), k), rest / 3 * 4, p);
    }
    *column = (p.lineChars - p.room) / 4;
    return static_cast<size_t>(p.out - destination);
}

KVZ_TARGET_AVX512 KVZ_ALIGN_STACK DecodeStep Avx512DecodeGroups(const unsigned char* text, size_t length,
                                                                unsigned char* destination, size_t capacity) noexcept {
    const DecodeConstants k = avx512::LoadDecodeConstants();
    const avx512::DecodedSpan span = avx512::DecodeSpan(text, length, destination, capacity, k);
    return {span.consumed, span.written};
}

}  // namespace

const KernelSet kAvx512StreamingKernels = {"avx512-streaming", Avx512EncodeGroupsStreaming, Avx512EncodeLines,
                                           Avx512DecodeGroups};

const KernelSet kAvx512Kernels = {"avx512", Avx512EncodeGroups, Avx512EncodeLines, Avx512DecodeGroups,
                                  &kAvx512StreamingKernels};

}  // namespace kvz::kernels

#endif
