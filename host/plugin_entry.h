// The export and the registration routine, and what the class reads back
// from the tables: the host-owned words the host wrote at registration.
#pragma once

#include <cstdint>

#include "abi/host_abi.h"

#if defined(_WIN32)
#define KVZ_EXPORT __declspec(dllexport)
#else
#define KVZ_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KVZ_EXPORT void REALPluginMain(HostResolver resolver) noexcept;

namespace kvz::host {

// Registers the class Base64KVZ, then the global methods in table order.
void RegisterPluginContents() noexcept;

// Where the host put the data block within an object of Base64KVZ.
uintptr_t ClassDataOffset() noexcept;
// The host's word for the event at `index` of the class's event table.
uintptr_t EventHostWord(int index) noexcept;

}  // namespace kvz::host
