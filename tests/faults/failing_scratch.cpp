// The scratch allocator of the test-only plug-in kvz_failing_scratch_plugin:
// the platform's zero-filled memory, except when the host says no. Before
// each allocation it asks the host, through the plug-in's resolver, for the
// test-only entry point "StandinScratchShouldFail" and fails when that
// answers true. A host without that entry point gets ordinary memory.
#include <cstdint>
#include <cstdlib>

#include "host/host_interface.h"
#include "host/scratch.h"

using ScratchShouldFailFunction = int32_t (*)(uint64_t size);

namespace kvz::host {

void* AllocateScratch(size_t size) noexcept {
    // Asked afresh every time: the answer may change from call to call.
    auto shouldFail = reinterpret_cast<ScratchShouldFailFunction>(LookUpEntryPoint("StandinScratchShouldFail"));
    if (shouldFail != nullptr && shouldFail(size) != 0) return nullptr;
    return size == 0 ? nullptr : std::calloc(size, 1);
}

void ReleaseScratch(void* memory, size_t) noexcept { std::free(memory); }

}  // namespace kvz::host
