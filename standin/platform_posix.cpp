// POSIX loader and guard pages: dlopen/dlsym, mmap/mprotect.
#include "standin/platform.h"

#include <cstdint>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

namespace standin::platform {

// The residency probe has to come before the real load, after which it would find the image every
// time. RTLD_NOW makes an unresolved symbol fail here instead of at its first call.
LibraryHandle OpenLibrary(const std::string& path, bool* wasResident, std::string* error) {
    // RTLD_NOLOAD answers whether the image is resident without loading it;
    // the reference it takes is dropped again at once.
    void* resident = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (resident != nullptr) dlclose(resident);
    if (wasResident != nullptr) *wasResident = resident != nullptr;

    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr && error != nullptr) {
        // dlerror may answer null, which a std::string cannot be built from.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "cannot load " + path;
    }
    return library;
}

void* FindExport(LibraryHandle library, const char* name) {
    // On Linux a null handle means RTLD_DEFAULT to dlsym, which would search the whole process
    // instead of failing.
    return library != nullptr ? dlsym(library, name) : nullptr;
}

void CloseLibrary(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

// The data pages are rounded up and the bytes pushed against their end: with 4096-byte pages, 5000
// bytes take two data pages in a mapping of four, and the result is first + 3192. For 0 bytes the
// result is the guard page itself, so nothing may be read there.
unsigned char* MapBeforeGuardPage(std::size_t bytes, GuardedSpan* span) {
    const long reported = sysconf(_SC_PAGESIZE);
    const std::size_t page = reported > 0 ? static_cast<std::size_t>(reported) : 4096;
    const std::size_t dataPages = (bytes + page - 1) / page;
    if (dataPages > (SIZE_MAX / page) - 2) return nullptr;
    const std::size_t size = (dataPages + 2) * page;
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    unsigned char* first = static_cast<unsigned char*>(base) + page;
    unsigned char* guard = first + dataPages * page;
    if (mprotect(base, page, PROT_NONE) != 0 || mprotect(guard, page, PROT_NONE) != 0) {
        munmap(base, size);
        return nullptr;
    }
    span->base = base;
    span->size = size;
    span->first = first;
    return guard - bytes;
}

void UnmapGuarded(const GuardedSpan& span) {
    if (span.base != nullptr) munmap(span.base, span.size);
}

}  // namespace standin::platform
