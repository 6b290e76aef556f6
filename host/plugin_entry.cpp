/*
 * REALPluginMain keeps the resolver first, because the version declaration and the registrations
 * find their host functions through it. The offset and event words are read from the tables at
 * each call, so they count only after registration.
 */
#include "host/plugin_entry.h"

#include "host/entry_points.h"
#include "host/host_interface.h"

namespace kvz::host {

void RegisterPluginContents() noexcept {
    RegisterClass(kvzBase64KVZClass);
    for (MethodDefinition& method : kvzGlobalMethods) RegisterMethod(&method);
}

uintptr_t ClassDataOffset() noexcept { return kvzBase64KVZClass->hostWord; }

uintptr_t EventHostWord(int index) noexcept { return kvzBase64KVZEvents[index].hostWord; }

}  // namespace kvz::host

extern "C" void REALPluginMain(HostResolver resolver) noexcept {
    kvz::host::KeepResolver(resolver);
    kvz::host::DeclarePluginVersion(kPluginInterfaceVersion);
    kvz::host::RegisterPluginContents();
}
