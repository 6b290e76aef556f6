// The added passes in AVX2; compiled for that set alone
// (bench/peers/CMakeLists.txt).
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "bench/peers/passes.h"

namespace kvz::bench::peers {
namespace {

size_t BreakLines(const unsigned char* text, size_t count, unsigned char* out) noexcept {
    const size_t lines = count / kLineChars;
    unsigned char* o = out;
    for (size_t k = 0; k < lines; ++k, text += kLineChars, o += kLineChars + 2) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + kLineChars - 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + kLineChars - 16), tail);
        std::memcpy(o + kLineChars, "\r\n", 2);
    }
    const size_t rest = count - lines * kLineChars;
    std::memcpy(o, text, rest);
    return static_cast<size_t>(o - out) + rest;
}

// For each 8-bit mask of bytes kept, the pshufb indices that pack those
// bytes to the front of 8.
constexpr std::array<uint64_t, 256> LeftPackTable() {
    std::array<uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        uint64_t indices = 0;
        unsigned slot = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (mask & (1u << bit)) indices |= uint64_t{bit} << (8 * slot++);
        }
        table[mask] = indices;
    }
    return table;
}
constexpr std::array<uint64_t, 256> kLeftPack = LeftPackTable();

uint32_t KeepNoLineBreak(__m256i v) noexcept {
    const __m256i drop =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(drop));
}

uint32_t KeepAlphabet(__m256i v) noexcept {
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepByLowNibble)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepByHighNibble)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i byLow = _mm256_shuffle_epi8(low, _mm256_and_si256(v, nibble));
    const __m256i byHigh = _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i drop = _mm256_cmpeq_epi8(_mm256_and_si256(byLow, byHigh), _mm256_setzero_si256());
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(drop));
}

// 16 bytes as two left-packed halves of 8, stored one after the other.
unsigned char* PackSixteen(__m128i v, uint32_t keep, unsigned char* out) noexcept {
    const unsigned low = keep & 0xFF, high = (keep >> 8) & 0xFF;
    const __m128i shuffle = _mm_set_epi64x(static_cast<int64_t>(kLeftPack[high] + 0x0808080808080808ull),
                                           static_cast<int64_t>(kLeftPack[low]));
    const __m128i packed = _mm_shuffle_epi8(v, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    out += _mm_popcnt_u32(low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
    return out + _mm_popcnt_u32(high);
}

// A block with nothing to leave out is stored as it is (most blocks of
// 76-column text: it measured 1.7 times the speed of packing every block).
unsigned char* PackBlock(__m256i v, uint32_t keep, unsigned char* out) noexcept {
    if (keep == ~uint32_t{0}) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
        return out + 32;
    }
    out = PackSixteen(_mm256_castsi256_si128(v), keep, out);
    return PackSixteen(_mm256_extracti128_si256(v, 1), keep >> 16, out);
}

// The last part block goes through a copy padded with LF, a byte both
// strips drop. Writes at most 32 bytes past the count it returns.
template <uint32_t (*Keep)(__m256i)>
size_t Strip(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    unsigned char* o = out;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        o = PackBlock(v, Keep(v), o);
    }
    if (i < n) {
        alignas(32) unsigned char last[32];
        std::memset(last, '\n', sizeof last);
        std::memcpy(last, in + i, n - i);
        const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
        o = PackBlock(v, Keep(v), o);
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

const Passes kAvx2Passes = {"AVX2 (8-byte pshufb left-pack)", BreakLines, Strip<KeepNoLineBreak>,
                            Strip<KeepAlphabet>};

}  // namespace kvz::bench::peers
