// Scratch memory from the C heap, zero-filled by calloc.
#include <cstdlib>

#include "host/scratch.h"

namespace kvz::host {

void* AllocateScratch(size_t size) noexcept { return size == 0 ? nullptr : std::calloc(size, 1); }

void ReleaseScratch(void* memory, size_t) noexcept { std::free(memory); }

}  // namespace kvz::host
