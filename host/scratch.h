// Scratch memory for one call: zero-filled memory from the operating system,
// released by the same call that took it.
#pragma once

#include <cstddef>

namespace kvz::host {

// From this size on the POSIX scratch maps memory of its own, aligned to a
// 2 MiB huge page, instead of taking it from calloc (scratch_posix.cpp); the
// Windows scratch takes every size from the global heap.
inline constexpr size_t kMappedScratchSize = size_t{2} << 20;

// Null when the memory cannot be had (or size is 0).
void* AllocateScratch(size_t size) noexcept;
// Takes back what AllocateScratch returned for the same size; null is fine.
void ReleaseScratch(void* memory, size_t size) noexcept;

// Owns one scratch buffer for the length of a scope.
class ScratchBuffer {
public:
    explicit ScratchBuffer(size_t size) noexcept : memory_(AllocateScratch(size)), size_(size) {}
    ~ScratchBuffer() { ReleaseScratch(memory_, size_); }
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;

    unsigned char* bytes() const noexcept { return static_cast<unsigned char*>(memory_); }
    explicit operator bool() const noexcept { return memory_ != nullptr; }

private:
    void* memory_;
    size_t size_;
};

}  // namespace kvz::host
