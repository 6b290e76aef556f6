// A copy with non-temporal (streaming) stores: the destination is written
// without being read into the caches first. For buffers far larger than the
// caches it is the plainest measure of what the memory itself allows, beside
// memcpy (whose choice of stores is the C library's).
#pragma once

#include <cstddef>

namespace kvz::bench {

// Copies n bytes; the widest streaming stores the CPU and the OS allow
// (AVX-512, AVX, SSE2), a plain copy for the unaligned head and the tail,
// one store fence at the end. Elsewhere than on x86, a plain memcpy.
void StreamingCopy(unsigned char* destination, const unsigned char* source, size_t n) noexcept;

// Copies n bytes with plain vector loads and stores (AVX or SSE2, unaligned),
// as a codec's loop writes in the caches. The C library's memcpy copies
// sizes like 48 KiB with `rep movsb`, which on some CPUs (this project's
// AMD EPYC among them) is ten times slower or more when the destination
// lies 1 to 31 bytes past a multiple of 64 from the source: no measure of
// what a codec's stores cost.
void VectorCopy(unsigned char* destination, const unsigned char* source, size_t n) noexcept;

// Writes n bytes of `value` with streaming stores, as StreamingCopy.
void StreamingFill(unsigned char* destination, unsigned char value, size_t n) noexcept;

// The stores StreamingCopy uses here: "avx512", "avx", "sse2" or "memcpy".
const char* StreamingCopyKind() noexcept;

}  // namespace kvz::bench
