// A host's heap kept warm: the global allocation functions replaced by ones
// that keep large freed blocks (already touched) for reuse. The stand-in
// builds each result string with operator new[]; a long-running host's heap
// hands a block of the same size back without new page faults, and so does
// this one. Linked into the programs that call the plug-in through the
// stand-in; the plug-in's own scratch is not affected (it is taken from the
// operating system on every call). The programs run on one thread.
#include "bench/warm_heap.h"

#include <cstdlib>
#include <map>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr size_t kKeepFrom = size_t{1} << 20;

// Freed blocks of kKeepFrom bytes or more, by size. The benchmark runs on one
// thread.
std::multimap<size_t, void*>& KeptBlocks() {
    static auto* kept = new std::multimap<size_t, void*>();
    return *kept;
}

struct BlockHeader {
    size_t size;
    size_t pad;  // keeps the payload 16-byte aligned
};

void* Take(size_t size) {
    if (size >= kKeepFrom) {
        auto& kept = KeptBlocks();
        if (auto it = kept.find(size); it != kept.end()) {
            void* block = it->second;
            kept.erase(it);
            return static_cast<BlockHeader*>(block) + 1;
        }
    }
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) return nullptr;
    header->size = size;
    return header + 1;
}

void Give(void* p) {
    if (p == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(p) - 1;
    if (header->size >= kKeepFrom && KeptBlocks().size() < 16) {
        KeptBlocks().emplace(header->size, header);
        return;
    }
    std::free(header);
}

}  // namespace

void* operator new(size_t size) {
    if (void* p = Take(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }

void kvz::bench::KeepCHeapWarm() noexcept {
#if defined(__GLIBC__)
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}
