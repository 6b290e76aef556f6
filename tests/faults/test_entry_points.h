// Test-only entry points that a stand-in host answers by name once they are
// added to it (AddTestEntryPoints): "StandinScratchShouldFail", which the scratch allocator of
// kvz_failing_scratch_plugin asks before every allocation.
#pragma once

#include <cstdint>

#include "standin/standin.h"

namespace faults {

// Makes `host` answer the names below.
void AddTestEntryPoints(standin::Host& host);

// The next `count` scratch allocations fail (-1: all of them, until
// FailScratch(0)); 0 lets them succeed again.
void FailScratch(int count) noexcept;
// How often the plug-in asked, and how many of those were failed.
int ScratchRequests() noexcept;
int FailedScratchRequests() noexcept;
// The size of the last scratch request (0 after ResetScratchCounts).
uint64_t LastScratchSize() noexcept;
void ResetScratchCounts() noexcept;

}  // namespace faults
