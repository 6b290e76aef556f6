// The AVX-512 intrinsics that codec/avx512/ uses, as SIMDe's portable
// versions: included before that code, it compiles for any x86 processor
// and gives the results of the real instructions bit for bit. Test-only:
// nothing of it goes into the plug-in.
//
// SIMDe's own native aliases are not used: in the version Debian ships
// (0.7.4) those of _mm512_maskz_multishift_epi64_epi8 and _mm512_madd_epi16
// take the wrong number of arguments. Each name the set uses is mapped here
// instead, once, and the seven SIMDe lacks are defined below on plain bytes.
#pragma once

// The compiler's own intrinsics header first, so that its types are
// declared under their own names before they are mapped, and the set's
// `#include <immintrin.h>` finds it already included.
#include <immintrin.h>

#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

namespace kvz::emulated {

// vpcompressb merging into src: the bytes of `a` whose bit is set in `k`,
// packed to the front, the rest those of src.
inline simde__m512i MaskCompressEpi8(simde__m512i src, simde__mmask64 k, simde__m512i a) noexcept {
    unsigned char in[64], out[64];
    std::memcpy(in, &a, sizeof in);
    std::memcpy(out, &src, sizeof out);
    size_t kept = 0;
    for (size_t i = 0; i < 64; ++i) {
        if ((k >> i) & 1) out[kept++] = in[i];
    }
    simde__m512i result;
    std::memcpy(&result, out, sizeof out);
    return result;
}

// vptestnmb: a bit for each byte where a & b is zero.
inline simde__mmask64 TestnEpi8Mask(simde__m512i a, simde__m512i b) noexcept {
    unsigned char x[64], y[64];
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    simde__mmask64 mask = 0;
    for (size_t i = 0; i < 64; ++i) {
        if ((x[i] & y[i]) == 0) mask |= simde__mmask64{1} << i;
    }
    return mask;
}

// A streaming store is, to a program's view of memory, a store.
inline void StreamSi512(void* destination, simde__m512i a) noexcept { std::memcpy(destination, &a, sizeof a); }

// Masked byte loads and stores: only the bytes whose bit is set in `k` are
// read or written, as the real instructions suppress faults on the others.
inline simde__m512i MaskLoaduEpi8(simde__m512i src, simde__mmask64 k, const void* p) noexcept {
    unsigned char bytes[64];
    std::memcpy(bytes, &src, sizeof bytes);
    for (size_t i = 0; i < 64; ++i) {
        if ((k >> i) & 1) bytes[i] = static_cast<const unsigned char*>(p)[i];
    }
    simde__m512i result;
    std::memcpy(&result, bytes, sizeof bytes);
    return result;
}
inline simde__m512i MaskzLoaduEpi8(simde__mmask64 k, const void* p) noexcept {
    return MaskLoaduEpi8(simde_mm512_setzero_si512(), k, p);
}
inline void MaskStoreuEpi8(void* p, simde__mmask64 k, simde__m512i a) noexcept {
    unsigned char bytes[64];
    std::memcpy(bytes, &a, sizeof bytes);
    for (size_t i = 0; i < 64; ++i) {
        if ((k >> i) & 1) static_cast<unsigned char*>(p)[i] = bytes[i];
    }
}

// kortestq's zero flag: whether a | b has no bit set.
inline unsigned char KortestzMask64U8(simde__mmask64 a, simde__mmask64 b) noexcept { return (a | b) == 0; }

}  // namespace kvz::emulated

// The types.
#define __m512i simde__m512i
#define __m256i simde__m256i
#define __mmask64 simde__mmask64

// The names, each to SIMDe's function or to the definitions above. A name
// may be a macro of the compiler's header (those taking an immediate are,
// in unoptimised builds), so each is undefined first.
#undef _mm256_loadu_si256
#define _mm256_loadu_si256 simde_mm256_loadu_si256
#undef _mm256_storeu_si256
#define _mm256_storeu_si256 simde_mm256_storeu_si256
#undef _mm512_castsi256_si512
#define _mm512_castsi256_si512 simde_mm512_castsi256_si512
#undef _mm512_cmpeq_epi8_mask
#define _mm512_cmpeq_epi8_mask simde_mm512_cmpeq_epi8_mask
#undef _mm512_load_si512
#define _mm512_load_si512 simde_mm512_load_si512
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 simde_mm512_loadu_si512
#undef _mm512_madd_epi16
#define _mm512_madd_epi16 simde_mm512_madd_epi16
#undef _mm512_maddubs_epi16
#define _mm512_maddubs_epi16 simde_mm512_maddubs_epi16
#undef _mm512_maskz_extracti64x4_epi64
#define _mm512_maskz_extracti64x4_epi64 simde_mm512_maskz_extracti64x4_epi64
#undef _mm512_maskz_inserti64x4
#define _mm512_maskz_inserti64x4 simde_mm512_maskz_inserti64x4
#undef _mm512_maskz_multishift_epi64_epi8
#define _mm512_maskz_multishift_epi64_epi8 simde_mm512_maskz_multishift_epi64_epi8
#undef _mm512_maskz_permutexvar_epi8
#define _mm512_maskz_permutexvar_epi8 simde_mm512_maskz_permutexvar_epi8
#undef _mm512_or_si512
#define _mm512_or_si512 simde_mm512_or_si512
#undef _mm512_permutex2var_epi8
#define _mm512_permutex2var_epi8 simde_mm512_permutex2var_epi8
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 simde_mm512_setzero_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 simde_mm512_storeu_si512
#undef _mm512_ternarylogic_epi32
#define _mm512_ternarylogic_epi32 simde_mm512_ternarylogic_epi32
#undef _mm512_test_epi8_mask
#define _mm512_test_epi8_mask simde_mm512_test_epi8_mask

#undef _mm512_mask_compress_epi8
#define _mm512_mask_compress_epi8 ::kvz::emulated::MaskCompressEpi8
#undef _mm512_testn_epi8_mask
#define _mm512_testn_epi8_mask ::kvz::emulated::TestnEpi8Mask
#undef _mm512_stream_si512
#define _mm512_stream_si512 ::kvz::emulated::StreamSi512
#undef _kortestz_mask64_u8
#define _kortestz_mask64_u8 ::kvz::emulated::KortestzMask64U8
#undef _mm512_mask_loadu_epi8
#define _mm512_mask_loadu_epi8 ::kvz::emulated::MaskLoaduEpi8
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8 ::kvz::emulated::MaskzLoaduEpi8
#undef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8 ::kvz::emulated::MaskStoreuEpi8
