// The scratch allocator of the test-only plug-in kvz_failing_scratch_plugin:
// the platform's zero-filled memory, except when the host says no. Before
// each allocation it asks the host, through the resolver, for the test-only
// entry point "StandinScratchShouldFail" and fails when that answers true.
// A host without that entry point gets ordinary memory.
//
// The scratch source has no way to the plug-in's resolver, so this plug-in
// is linked with --wrap on kvz::host::KeepResolver: the wrapper keeps a copy
// of the resolver and passes it on unchanged.
#include <cstdint>
#include <cstdlib>

#include "abi/host_abi.h"
#include "host/scratch.h"

using ScratchShouldFailFunction = int32_t (*)(uint64_t size);

namespace {
HostResolver gResolver = nullptr;
}  // namespace

// kvz::host::KeepResolver(HostResolver), by its linker names.
extern "C" void __real__ZN3kvz4host12KeepResolverEPFPvPKcE(HostResolver resolver) noexcept;
extern "C" void __wrap__ZN3kvz4host12KeepResolverEPFPvPKcE(HostResolver resolver) noexcept {
    gResolver = resolver;
    __real__ZN3kvz4host12KeepResolverEPFPvPKcE(resolver);
}

namespace kvz::host {

void* AllocateScratch(size_t size) noexcept {
    if (gResolver != nullptr) {
        // Asked afresh every time: the answer may change from call to call.
        auto shouldFail = reinterpret_cast<ScratchShouldFailFunction>(gResolver("StandinScratchShouldFail"));
        if (shouldFail != nullptr && shouldFail(size) != 0) return nullptr;
    }
    return size == 0 ? nullptr : std::calloc(size, 1);
}

void ReleaseScratch(void* memory, size_t) noexcept { std::free(memory); }

}  // namespace kvz::host
