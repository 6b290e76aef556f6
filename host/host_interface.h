// What the plug-in calls in its host, and how it finds it.
//
// The host hands over one resolver at load; every other entry point is looked
// up through it by name when first used and remembered. A null answer is not
// remembered: the call is skipped (its result counts as 0 or nil) and the
// next use asks again. All of this runs on the host program's thread.
#pragma once

#include <cstdint>

#include "abi/host_abi.h"

namespace kvz::host {

// Keeps the resolver for every later lookup and forgets entry points found
// through an earlier one.
void KeepResolver(HostResolver resolver) noexcept;

// Asks the kept resolver for `name` now, without caching the answer: for
// entry points used once per load, or whose answer may change between uses.
// Null when the host has none or no resolver was kept.
void* LookUpEntryPoint(const char* name) noexcept;

// Looks RegisterPluginVersion up (once per call, not cached: it is used once
// per load) and declares `version`; skipped when the host has none.
void DeclarePluginVersion(int32_t version) noexcept;

// The cached entry points, each a no-op (or nil) while the host has none.
void RegisterClass(ClassDefinition* definition) noexcept;
void RegisterMethod(MethodDefinition* definition) noexcept;
void* GetEventInstance(HostObject object, uintptr_t eventHostWord) noexcept;
HostString BuildString(const unsigned char* bytes, int32_t count) noexcept;
void SetStringEncoding(HostString string, uint32_t encoding) noexcept;
void YieldToHost() noexcept;

// The bytes of a borrowed host string. nil is the empty string; a record with
// a negative count, or with text missing behind a positive count, is not a
// string the plug-in can read.
struct StringBytes {
    const unsigned char* bytes;  // never null when valid
    int32_t count;
    bool valid;
};
StringBytes ReadString(HostString string) noexcept;

}  // namespace kvz::host
