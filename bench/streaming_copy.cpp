/*
 * Copies and fills memory in 64-byte lines, with vector loops picked at run time for the CPU. The
 * streaming entry points split a buffer into a head that ends at the destination's next 64-byte
 * boundary, whole lines for the chosen loop, and a tail; memcpy or memset handles head and tail.
 * The plain copy starts its lines at the first byte, because its stores need no alignment. The
 * entry points share one table of function pointers, filled on first use and constant afterwards.
 * On processors other than x86 they fall back to the C library.
 */
#include "bench/streaming_copy.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KVZ_BENCH_X86 1
#endif

namespace kvz::bench {
namespace {

#ifdef KVZ_BENCH_X86
constexpr size_t kLine = 64;

// Bytes up to the next 64-byte boundary of the destination.
size_t HeadBytes(const unsigned char* destination, size_t n) noexcept {
    // An address with low six bits 48 gives 64 - 48 = 16. The outer mask matters for an aligned
    // address: 64 - 0 = 64 becomes 0, not a needless full line.
    const size_t head = (kLine - (reinterpret_cast<uintptr_t>(destination) & (kLine - 1))) & (kLine - 1);
    // A buffer that ends before the boundary is all head, which leaves zero lines and an empty
    // tail.
    return head < n ? head : n;
}

// The target attribute lets this one function use AVX-512 in a file built for a lesser CPU, so it
// may run only after the CPU check in Choose. The store faults on a destination that is not
// 64-byte aligned; the source may lie anywhere.
[[gnu::target("avx512f")]] void CopyLinesAvx512(unsigned char* d, const unsigned char* s, size_t lines) noexcept {
    for (size_t i = 0; i < lines; ++i) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(d + i * kLine),
                            _mm512_loadu_si512(reinterpret_cast<const void*>(s + i * kLine)));
    }
    // Streaming stores are weakly ordered: without the fence, a later ordinary store could become
    // visible to another thread before these bytes.
    _mm_sfence();
}

[[gnu::target("avx")]] void CopyLinesAvx(unsigned char* d, const unsigned char* s, size_t lines) noexcept {
    for (size_t i = 0; i < lines; ++i) {
        const auto* from = reinterpret_cast<const __m256i*>(s + i * kLine);
        auto* to = reinterpret_cast<__m256i*>(d + i * kLine);
        _mm256_stream_si256(to, _mm256_loadu_si256(from));
        _mm256_stream_si256(to + 1, _mm256_loadu_si256(from + 1));
    }
    _mm_sfence();
}

[[gnu::target("sse2")]] void CopyLinesSse2(unsigned char* d, const unsigned char* s, size_t lines) noexcept {
    for (size_t i = 0; i < lines; ++i) {
        const auto* from = reinterpret_cast<const __m128i*>(s + i * kLine);
        auto* to = reinterpret_cast<__m128i*>(d + i * kLine);
        for (int k = 0; k < 4; ++k) _mm_stream_si128(to + k, _mm_loadu_si128(from + k));
    }
    _mm_sfence();
}

[[gnu::target("avx512f")]] void FillLinesAvx512(unsigned char* d, unsigned char value, size_t lines) noexcept {
    // The intrinsic takes a signed char; the cast keeps the bit pattern, so 0x80 still fills with
    // 0x80.
    const __m512i v = _mm512_set1_epi8(static_cast<char>(value));
    for (size_t i = 0; i < lines; ++i) _mm512_stream_si512(reinterpret_cast<__m512i*>(d + i * kLine), v);
    _mm_sfence();
}

[[gnu::target("avx")]] void FillLinesAvx(unsigned char* d, unsigned char value, size_t lines) noexcept {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(value));
    for (size_t i = 0; i < lines; ++i) {
        auto* to = reinterpret_cast<__m256i*>(d + i * kLine);
        _mm256_stream_si256(to, v);
        _mm256_stream_si256(to + 1, v);
    }
    _mm_sfence();
}

[[gnu::target("sse2")]] void FillLinesSse2(unsigned char* d, unsigned char value, size_t lines) noexcept {
    const __m128i v = _mm_set1_epi8(static_cast<char>(value));
    for (size_t i = 0; i < lines; ++i) {
        auto* to = reinterpret_cast<__m128i*>(d + i * kLine);
        for (int k = 0; k < 4; ++k) _mm_stream_si128(to + k, v);
    }
    _mm_sfence();
}

// Plain (temporal) vector stores, unaligned: what a codec's loop writes in
// the caches.
[[gnu::target("avx")]] void PlainCopyLinesAvx(unsigned char* d, const unsigned char* s, size_t lines) noexcept {
    // No fence is needed after this loop, since x86 keeps ordinary stores in order.
    for (size_t i = 0; i < lines; ++i) {
        const auto* from = reinterpret_cast<const __m256i*>(s + i * kLine);
        auto* to = reinterpret_cast<__m256i*>(d + i * kLine);
        _mm256_storeu_si256(to, _mm256_loadu_si256(from));
        _mm256_storeu_si256(to + 1, _mm256_loadu_si256(from + 1));
    }
}

[[gnu::target("sse2")]] void PlainCopyLinesSse2(unsigned char* d, const unsigned char* s, size_t lines) noexcept {
    for (size_t i = 0; i < lines; ++i) {
        const auto* from = reinterpret_cast<const __m128i*>(s + i * kLine);
        auto* to = reinterpret_cast<__m128i*>(d + i * kLine);
        for (int k = 0; k < 4; ++k) _mm_storeu_si128(to + k, _mm_loadu_si128(from + k));
    }
}

// Each copies (fills) whole 64-byte lines to a 64-byte aligned destination and
// fences its streaming stores before it returns.
using CopyLines = void (*)(unsigned char*, const unsigned char*, size_t) noexcept;
using FillLines = void (*)(unsigned char*, unsigned char, size_t) noexcept;

struct Choice {
    CopyLines copy;
    FillLines fill;
    CopyLines plainCopy;
    const char* kind;
};

// __builtin_cpu_supports also checks that the OS saves the wider registers.
Choice Choose() noexcept {
    __builtin_cpu_init();
    // Widest first, because a CPU with AVX-512 reports AVX as well and would otherwise stop at the
    // narrower loops.
    if (__builtin_cpu_supports("avx512f")) return {CopyLinesAvx512, FillLinesAvx512, PlainCopyLinesAvx, "avx512"};
    if (__builtin_cpu_supports("avx")) return {CopyLinesAvx, FillLinesAvx, PlainCopyLinesAvx, "avx"};
    return {CopyLinesSse2, FillLinesSse2, PlainCopyLinesSse2, "sse2"};
}

const Choice& Chosen() noexcept {
    // Initialised once, even if several threads arrive together; later calls only read it.
    static const Choice choice = Choose();
    return choice;
}
#endif

}  // namespace

void StreamingCopy(unsigned char* destination, const unsigned char* source, size_t n) noexcept {
#ifdef KVZ_BENCH_X86
    const size_t head = HeadBytes(destination, n);
    std::memcpy(destination, source, head);
    // With n = 200 and a head of 16, 184 / 64 gives 2 lines; done is then 144 and the tail 56
    // bytes.
    const size_t lines = (n - head) / kLine;
    Chosen().copy(destination + head, source + head, lines);
    const size_t done = head + lines * kLine;
    std::memcpy(destination + done, source + done, n - done);
#else
    std::memcpy(destination, source, n);
#endif
}

void VectorCopy(unsigned char* destination, const unsigned char* source, size_t n) noexcept {
#ifdef KVZ_BENCH_X86
    // With n = 200 this gives 3 lines, or 192 bytes, and memcpy takes the last 8.
    const size_t lines = n / kLine;
    Chosen().plainCopy(destination, source, lines);
    const size_t done = lines * kLine;
    std::memcpy(destination + done, source + done, n - done);
#else
    std::memcpy(destination, source, n);
#endif
}

void StreamingFill(unsigned char* destination, unsigned char value, size_t n) noexcept {
#ifdef KVZ_BENCH_X86
    const size_t head = HeadBytes(destination, n);
    std::memset(destination, value, head);
    const size_t lines = (n - head) / kLine;
    Chosen().fill(destination + head, value, lines);
    const size_t done = head + lines * kLine;
    std::memset(destination + done, value, n - done);
#else
    std::memset(destination, value, n);
#endif
}

const char* StreamingCopyKind() noexcept {
#ifdef KVZ_BENCH_X86
    return Chosen().kind;
#else
    return "memcpy";
#endif
}

}  // namespace kvz::bench
