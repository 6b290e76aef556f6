// Test-only entry points, added to a stand-in host with Host::AddEntryPoint:
// lookups of them are counted and can be answered null like any other
// (Host::FailLookups).
#include "tests/faults/test_entry_points.h"

#include <string_view>

namespace faults {
namespace {

int gFailuresLeft = 0;
int gRequests = 0;
int gFailed = 0;
uint64_t gLastSize = 0;

int32_t StandinScratchShouldFail(uint64_t size) noexcept {
    ++gRequests;
    gLastSize = size;
    if (gFailuresLeft == 0) return 0;
    if (gFailuresLeft > 0) --gFailuresLeft;
    ++gFailed;
    return 1;
}

}  // namespace

void AddTestEntryPoints(standin::Host& host) {
    host.AddEntryPoint("StandinScratchShouldFail", reinterpret_cast<void*>(&StandinScratchShouldFail));
}

void FailScratch(int count) noexcept { gFailuresLeft = count; }
int ScratchRequests() noexcept { return gRequests; }
int FailedScratchRequests() noexcept { return gFailed; }
uint64_t LastScratchSize() noexcept { return gLastSize; }
void ResetScratchCounts() noexcept {
    gLastSize = 0;
    gFailuresLeft = 0;
    gRequests = 0;
    gFailed = 0;
}

}  // namespace faults
