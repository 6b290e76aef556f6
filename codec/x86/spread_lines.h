// Lines of one group for the x86 sets: four encoded groups in one 16-byte
// lane are spread over their lines by pshufb, the break bytes OR-ed in, as
// the pattern the encoder driver made says.
//
// Included inside each set's target region; the anonymous namespace keeps
// every set's copy its own, so that none runs code built for another set.
#pragma once

#include <immintrin.h>

#include <cstddef>

namespace kvz::kernels {
namespace {

struct LaneSpreadPattern {
    __m128i shuffle[4];
    __m128i fill[4];
};

inline LaneSpreadPattern MakeLaneSpreadPattern(const unsigned char* layout, const unsigned char* fill) noexcept {
    LaneSpreadPattern p;
    for (size_t s = 0; s < 4; ++s) {
        p.shuffle[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layout + 16 * s));
        p.fill[s] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fill + 16 * s));
    }
    return p;
}

// The kStores 16-byte stores of one lane's lines, from destination on.
template <size_t kStores>
inline void SpreadLane(__m128i chars, unsigned char* destination, const LaneSpreadPattern& p) noexcept {
    for (size_t s = 0; s < kStores; ++s) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16 * s),
                         _mm_or_si128(_mm_shuffle_epi8(chars, p.shuffle[s]), p.fill[s]));
    }
}

}  // namespace
}  // namespace kvz::kernels
