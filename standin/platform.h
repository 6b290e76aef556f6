// The few operating-system calls of the stand-in host: opening a library and
// finding its export, and memory that ends at an inaccessible page. One file
// per platform implements them (platform_posix.cpp now; a LoadLibrary /
// GetProcAddress / VirtualAlloc twin for Win32 can sit beside it).
#pragma once

#include <cstddef>
#include <string>

namespace standin::platform {

// An opened library image, or null.
using LibraryHandle = void*;

// Opens the library at `path` with every symbol bound now. `wasResident` is
// set to whether the same image was already loaded in this process. On
// failure returns null and says why in `error`.
LibraryHandle OpenLibrary(const std::string& path, bool* wasResident, std::string* error);
void* FindExport(LibraryHandle library, const char* name);
void CloseLibrary(LibraryHandle library);

// A mapping whose first and last pages are inaccessible.
struct GuardedSpan {
    void* base = nullptr;
    std::size_t size = 0;
    unsigned char* first = nullptr;  // the first accessible byte, right after the first page
};

// Maps enough pages that `bytes` bytes end exactly where an inaccessible page
// begins, with another right before span->first; returns the address of the
// first of those bytes, or null.
unsigned char* MapBeforeGuardPage(std::size_t bytes, GuardedSpan* span);
void UnmapGuarded(const GuardedSpan& span);

}  // namespace standin::platform
