// Win32 loader and guard pages: LoadLibrary/GetProcAddress,
// VirtualAlloc/VirtualProtect.
#include "standin/platform.h"

#include <windows.h>

#include <cstdint>

namespace standin::platform {

LibraryHandle OpenLibrary(const std::string& path, bool* wasResident, std::string* error) {
    // GetModuleHandle takes no reference, unlike LoadLibrary.
    if (wasResident != nullptr) *wasResident = GetModuleHandleA(path.c_str()) != nullptr;
    // Loaded only after the check above, which would otherwise find the module every time.
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr && error != nullptr)
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<LibraryHandle>(library);
}

void* FindExport(LibraryHandle library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

unsigned char* MapBeforeGuardPage(std::size_t bytes, GuardedSpan* span) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize != 0 ? info.dwPageSize : 4096;
    const std::size_t dataPages = (bytes + page - 1) / page;
    // Leaves room for the two guard pages, so that the multiplication below cannot wrap.
    if (dataPages > (SIZE_MAX / page) - 2) return nullptr;
    const std::size_t size = (dataPages + 2) * page;
    void* base = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr) return nullptr;
    unsigned char* first = static_cast<unsigned char*>(base) + page;
    unsigned char* guard = first + dataPages * page;
    // VirtualProtect fails without a place for the old protection, though the value is not used
    // here.
    DWORD previous = 0;
    if (!VirtualProtect(base, page, PAGE_NOACCESS, &previous) ||
        !VirtualProtect(guard, page, PAGE_NOACCESS, &previous)) {
        // MEM_RELEASE demands size 0 and the address VirtualAlloc returned, and frees the whole
        // range. The span is left untouched on failure.
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    span->base = base;
    span->size = size;
    span->first = first;
    // With 4096-byte pages, 100 bytes start 3996 bytes into the single data page, and the byte
    // after the last one is inaccessible. The address is therefore aligned only as far as the byte
    // count allows.
    return guard - bytes;
}

void UnmapGuarded(const GuardedSpan& span) {
    if (span.base != nullptr) VirtualFree(span.base, 0, MEM_RELEASE);
}

}  // namespace standin::platform
