// Scratch memory from the Windows global heap, zero-filled by GMEM_ZEROINIT.
#include <windows.h>

#include "host/scratch.h"

namespace kvz::host {

void* AllocateScratch(size_t size) noexcept {
    return size == 0 ? nullptr : static_cast<void*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
}

void ReleaseScratch(void* memory, size_t) noexcept {
    if (memory != nullptr) GlobalFree(static_cast<HGLOBAL>(memory));
}

}  // namespace kvz::host
