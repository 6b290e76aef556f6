// Scratch memory on POSIX systems, zero-filled by the operating system.
//
// Small buffers come from calloc. Large ones (kMappedScratchSize and up: the
// buffers of long texts) are mapped directly, aligned to 2 MiB and, on
// Linux, marked for transparent huge pages: fresh anonymous pages are zero
// already, and a 64 MiB buffer then costs a few dozen page faults instead of
// some sixteen thousand. The mapping is undone by ReleaseScratch, which gets
// the same size and so knows which way the buffer was taken.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "host/scratch.h"

namespace kvz::host {
namespace {

constexpr size_t kHugePage = kMappedScratchSize;

size_t MappedLength(size_t size) noexcept { return (size + kHugePage - 1) / kHugePage * kHugePage; }

void* MapLarge(size_t size) noexcept {
    if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
    const size_t length = MappedLength(size);
    // Map one huge page more than needed and trim both ends, so that the
    // buffer starts on a huge-page boundary.
    const size_t reserve = length + kHugePage;
    void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + reserve;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* buffer = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(buffer, length, MADV_HUGEPAGE);  // advice only: without it the buffer still works
#endif
    return buffer;
}

}  // namespace

void* AllocateScratch(size_t size) noexcept {
    if (size == 0) return nullptr;
    if (size >= kMappedScratchSize) return MapLarge(size);
    return std::calloc(size, 1);
}

void ReleaseScratch(void* memory, size_t size) noexcept {
    if (memory == nullptr) return;
    if (size >= kMappedScratchSize) {
        munmap(memory, MappedLength(size));
    } else {
        std::free(memory);
    }
}

}  // namespace kvz::host
