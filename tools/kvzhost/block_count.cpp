/*
 * Counts the alphabet characters in a block of kBlock bytes and tells whether anything but these
 * and blanks occurs in it, 64 or 32 bytes a step. The two vector counters are compiled for their
 * own instruction sets by function attributes, so they may be called only on a processor that has
 * them. UsableBlockCounters asks the processor and lists what it can run; WidestBlockCounter
 * relies on the order of that list.
 */
#include "block_count.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kvzhost {
namespace {

using kvz::count::BlockCount;
using kvz::count::kBlock;

#if defined(__x86_64__) && defined(__GNUC__)
// The ranges of kvz::count's InAlphabetRanges and InBlankRanges: letters
// folded to lower case, "+" and "/" told apart by one bit; "\t", "\n", "\r"
// and " ".
[[gnu::target("avx512bw,popcnt")]] BlockCount CountAvx512(const unsigned char* bytes) noexcept {
    // A range takes one unsigned compare: bytes below its start wrap to large values. "Q" (0x51)
    // folds to 0x71, less "a" gives 16, under 26; "@" folds to 0x60 and wraps to 0xFF, which
    // fails.
    const __m512i fold = _mm512_set1_epi8(0x20);
    const __m512i a = _mm512_set1_epi8('a');
    const __m512i letters = _mm512_set1_epi8(26);
    const __m512i zero = _mm512_set1_epi8('0');
    const __m512i digits = _mm512_set1_epi8(10);
    // Clears bit 2, so "/" (0x2F) becomes "+" (0x2B); no other byte does.
    const __m512i plusBit = _mm512_set1_epi8(static_cast<char>(0xFB));
    const __m512i plus = _mm512_set1_epi8('+');
    const __m512i tab = _mm512_set1_epi8('\t');
    const __m512i two = _mm512_set1_epi8(2);
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i space = _mm512_set1_epi8(' ');
    BlockCount block;
    __mmask64 other = 0;
    // Whole vectors are loaded, so kBlock must be a multiple of 64, or the last load would run
    // past the block.
    for (std::size_t i = 0; i < kBlock; i += 64) {
        const __m512i c = _mm512_loadu_si512(bytes + i);
        const __mmask64 alphabet =
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(_mm512_or_si512(c, fold), a), letters) |
            _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, zero), digits) |
            _mm512_cmpeq_epi8_mask(_mm512_and_si512(c, plusBit), plus);
        const __mmask64 blank = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, tab), two) |
                                _mm512_cmpeq_epi8_mask(c, cr) | _mm512_cmpeq_epi8_mask(c, space);
        block.alphabet += static_cast<unsigned>(__builtin_popcountll(alphabet));
        other |= ~(alphabet | blank);
    }
    block.clean = other == 0;
    return block;
}

// a < n for unsigned bytes: min(a, n - 1) == a.
[[gnu::target("avx2")]] inline __m256i Below(__m256i a, char n) noexcept {
    // AVX2 has no unsigned byte compare. With n = 10, 9 stays 9 and passes, while 10 becomes 9 and
    // fails. n must not be 0: the limit would wrap to 0xFF and pass every byte.
    return _mm256_cmpeq_epi8(_mm256_min_epu8(a, _mm256_set1_epi8(static_cast<char>(n - 1))), a);
}

[[gnu::target("avx2,popcnt")]] BlockCount CountAvx2(const unsigned char* bytes) noexcept {
    BlockCount block;
    __m256i other = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i alphabet =
            _mm256_or_si256(_mm256_or_si256(Below(_mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)),
                                                                   _mm256_set1_epi8('a')),
                                                  26),
                                            Below(_mm256_sub_epi8(c, _mm256_set1_epi8('0')), 10)),
                            _mm256_cmpeq_epi8(_mm256_and_si256(c, _mm256_set1_epi8(static_cast<char>(0xFB))),
                                              _mm256_set1_epi8('+')));
        const __m256i blank =
            _mm256_or_si256(_mm256_or_si256(Below(_mm256_sub_epi8(c, _mm256_set1_epi8('\t')), 2),
                                            _mm256_cmpeq_epi8(c, _mm256_set1_epi8('\r'))),
                            _mm256_cmpeq_epi8(c, _mm256_set1_epi8(' ')));
        block.alphabet += static_cast<unsigned>(__builtin_popcount(static_cast<unsigned>(_mm256_movemask_epi8(alphabet))));
        // The andnot with all ones is a plain NOT; a stray byte stays marked in its lane to the
        // end.
        other = _mm256_or_si256(other, _mm256_andnot_si256(_mm256_or_si256(alphabet, blank), _mm256_set1_epi8(-1)));
    }
    block.clean = _mm256_testz_si256(other, other) != 0;
    return block;
}
#endif

}  // namespace

BlockCounters UsableBlockCounters() noexcept {
    BlockCounters usable;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) usable.counters[usable.count++] = CountAvx512;
    if (__builtin_cpu_supports("avx2")) usable.counters[usable.count++] = CountAvx2;
#endif
    // Added unconditionally, so the list is never empty and counters[0] can be called on any
    // processor.
    usable.counters[usable.count++] = kvz::count::CountBlock;
    return usable;
}

BlockCounter WidestBlockCounter() noexcept { return UsableBlockCounters().counters[0]; }

}  // namespace kvzhost
