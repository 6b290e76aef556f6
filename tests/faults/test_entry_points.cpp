// The stand-in host answers names from a fixed table (standin::EntryPointFor).
// This test program is linked with --wrap on that function, so that the
// resolver also answers the test-only names below; lookups of them are
// counted and can be answered null like any other (Host::FailLookups).
#include "tests/faults/test_entry_points.h"

#include <string_view>

namespace faults {
namespace {

int gFailuresLeft = 0;
int gRequests = 0;
int gFailed = 0;

int32_t StandinScratchShouldFail(uint64_t) noexcept {
    ++gRequests;
    if (gFailuresLeft == 0) return 0;
    if (gFailuresLeft > 0) --gFailuresLeft;
    ++gFailed;
    return 1;
}

}  // namespace

void FailScratch(int count) noexcept { gFailuresLeft = count; }
int ScratchRequests() noexcept { return gRequests; }
int FailedScratchRequests() noexcept { return gFailed; }
void ResetScratchCounts() noexcept {
    gFailuresLeft = 0;
    gRequests = 0;
    gFailed = 0;
}

}  // namespace faults

// standin::EntryPointFor(std::string_view), by its linker names.
extern "C" void* __real__ZN7standin13EntryPointForESt17basic_string_viewIcSt11char_traitsIcEE(
    std::string_view name) noexcept;
extern "C" void* __wrap__ZN7standin13EntryPointForESt17basic_string_viewIcSt11char_traitsIcEE(
    std::string_view name) noexcept {
    if (name == "StandinScratchShouldFail") return reinterpret_cast<void*>(&faults::StandinScratchShouldFail);
    return __real__ZN7standin13EntryPointForESt17basic_string_viewIcSt11char_traitsIcEE(name);
}
