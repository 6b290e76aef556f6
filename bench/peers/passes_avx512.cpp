// The added passes in AVX-512 (F, BW, VBMI2); compiled for that set alone
// (bench/peers/CMakeLists.txt) and called only on rows that run it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "bench/peers/passes.h"

namespace kvz::bench::peers {
namespace {

size_t BreakLines(const unsigned char* text, size_t count, unsigned char* out) noexcept {
    const size_t lines = count / kLineChars;
    unsigned char* o = out;
    for (size_t k = 0; k < lines; ++k, text += kLineChars, o += kLineChars + 2) {
        const __m512i head = _mm512_loadu_si512(text);
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + kLineChars - 16));
        _mm512_storeu_si512(o, head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + kLineChars - 16), tail);
        std::memcpy(o + kLineChars, "\r\n", 2);
    }
    const size_t rest = count - lines * kLineChars;
    std::memcpy(o, text, rest);
    return static_cast<size_t>(o - out) + rest;
}

__mmask64 KeepNoLineBreak(__m512i v) noexcept {
    return _mm512_cmpneq_epi8_mask(v, _mm512_set1_epi8('\r')) & _mm512_cmpneq_epi8_mask(v, _mm512_set1_epi8('\n'));
}

__mmask64 KeepAlphabet(__m512i v) noexcept {
    const __m512i low =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepByLowNibble)));
    const __m512i high =
        _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepByHighNibble)));
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i byLow = _mm512_shuffle_epi8(low, _mm512_and_si512(v, nibble));
    const __m512i byHigh = _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(v, 4), nibble));
    return _mm512_test_epi8_mask(byLow, byHigh);
}

// Compresses into a register and stores all 64 bytes: a compressing store
// to memory is many times slower on some processors. The compress merges
// into its own source: with zeroing instead, it waits on the previous
// block's compress through the destination register it reuses, which took
// twice the time on the benchmark's machine (the bytes past the kept ones are
// of no account).
template <__mmask64 (*Keep)(__m512i)>
size_t Strip(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    size_t kept = 0;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __mmask64 keep = Keep(v);
        _mm512_storeu_si512(out + kept, _mm512_mask_compress_epi8(v, keep, v));
        kept += static_cast<size_t>(_mm_popcnt_u64(keep));
    }
    if (i < n) {
        const __mmask64 valid = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(n - i));
        const __m512i v = _mm512_maskz_loadu_epi8(valid, in + i);
        const __mmask64 keep = Keep(v) & valid;
        _mm512_storeu_si512(out + kept, _mm512_mask_compress_epi8(v, keep, v));
        kept += static_cast<size_t>(_mm_popcnt_u64(keep));
    }
    return kept;
}

}  // namespace

const Passes kAvx512Passes = {"AVX-512 (vpcompressb)", BreakLines, Strip<KeepNoLineBreak>, Strip<KeepAlphabet>};

}  // namespace kvz::bench::peers
