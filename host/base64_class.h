// The class Base64KVZ. Its data block, Base64ClassData, is part of the host
// ABI (abi/host_abi.h); its entry points are declared in host/entry_points.h.
#pragma once

#include <cstdint>

#include "abi/host_abi.h"

namespace kvz::host {

// The data block of an object, where the host placed it.
Base64ClassData& DataOf(HostObject object) noexcept;

// The class methods: the global methods' frames, observed through the
// object's handlers and its Yield flag.
HostString ObservedEncode(HostObject object, HostString s, int32_t breakposition, HostString breakstring) noexcept;
HostString ObservedDecode(HostObject object, HostString s) noexcept;

}  // namespace kvz::host
