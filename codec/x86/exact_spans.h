// Loads and stores of exactly k <= 32 bytes for the x86 sets without masked
// byte operations: nothing outside the k bytes is read or written, so a set
// may use them at the very end of its input and output. A load is put
// together from two loads that overlap inside the span and one pshufb; a
// store goes through a local block and two copies that overlap inside it.
// (vpmaskmovd would take whole words, and qemu's version reads the words
// its mask leaves out.) Included inside a set's target region only.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
// std::memcpy: <cstring>, which set_entry.h includes before the region (a
// second include would enter it again, inside).

namespace kvz::kernels {
namespace {

struct ExactSpanTables {
    // pshufb indices that slide a 16-byte load ending at byte k of the span
    // into place from byte 16 on: row 32 - k taken 16 bytes at a time.
    alignas(16) uint8_t slide[32];
    // For k < 16: where each byte of the span lies in the register the
    // short loads made (0x80: past the span).
    alignas(16) uint8_t shortIndex[16][16];
};

inline constexpr ExactSpanTables kExactSpans = [] {
    ExactSpanTables t{};
    for (int i = 0; i < 32; ++i) t.slide[i] = static_cast<uint8_t>(i < 16 ? i : 0x80);
    for (int k = 0; k < 16; ++k) {
        // k < 4: the bytes 0, k / 2 and k - 1 in a word; k < 8: a word at 0
        // and one ending at k; else an eight-byte load at 0 and one ending
        // at k.
        const int first = k < 4 ? 16 : k < 8 ? 4 : 8;
        for (int j = 0; j < 16; ++j) {
            int at = 0x80;
            if (j < k) at = j < first ? j : j + 2 * first - k;
            t.shortIndex[k][j] = static_cast<uint8_t>(at);
        }
    }
    return t;
}();

struct ExactSpans {
    // The k bytes at p, 1 <= k <= 32, in bytes 0..k-1; the others `fill`.
    static __m256i Load(const unsigned char* p, size_t k, __m128i fill) noexcept {
        if (k >= 16) {
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16));
            const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExactSpans.slide + (32 - k)));
            const __m128i high = _mm_blendv_epi8(_mm_shuffle_epi8(last, index), fill, index);
            return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        }
        __m128i v;
        if (k >= 8) {
            v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k - 8)));
        } else if (k >= 4) {
            uint32_t a;
            uint32_t b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + k - 4, 4);
            v = _mm_cvtsi32_si128(static_cast<int>(a));
            v = _mm_insert_epi32(v, static_cast<int>(b), 1);
        } else {
            v = _mm_cvtsi32_si128(static_cast<int>(uint32_t{p[0]} | uint32_t{p[k / 2]} << 8 | uint32_t{p[k - 1]} << 16));
        }
        const __m128i index = _mm_load_si128(reinterpret_cast<const __m128i*>(kExactSpans.shortIndex[k]));
        const __m128i low = _mm_blendv_epi8(_mm_shuffle_epi8(v, index), fill, index);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), fill, 1);
    }

    // Bytes 0..k-1 of v to p, 1 <= k <= 32.
    static void Store(unsigned char* p, __m256i v, size_t k) noexcept {
        alignas(32) unsigned char block[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(block), v);
        if (k >= 16) return Copy2<16>(p, block, k);
        if (k >= 8) return Copy2<8>(p, block, k);
        if (k >= 4) return Copy2<4>(p, block, k);
        p[0] = block[0];
        p[k / 2] = block[k / 2];
        p[k - 1] = block[k - 1];
    }

    template <size_t kSize>
    static void Copy2(unsigned char* d, const unsigned char* s, size_t k) noexcept {
        std::memcpy(d, s, kSize);
        std::memcpy(d + k - kSize, s + k - kSize, kSize);
    }
};

}  // namespace
}  // namespace kvz::kernels
