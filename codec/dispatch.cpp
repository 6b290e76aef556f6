// The table of the kernel sets this build compiles (codec/sets.def) and the
// choice among them, kept once, on first use, as the one piece of state of
// the codec.
#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>

#include "codec/kernel_choice.h"
#include "codec/kernel_set.h"

namespace kvz::kernels {

// The sets this build compiles, worst first: the rows of codec/sets.def of
// the portable family and of the build's own, KVZ_BUILT_SET(set) each,
// written into the build tree by codec/CMakeLists.txt.
#define KVZ_BUILT_SET(set) namespace sets { extern const KernelSet set; }
#include "codec/built_sets.def"
#undef KVZ_BUILT_SET

namespace {

constexpr const KernelSet* kAllSets[] = {
#define KVZ_BUILT_SET(set) &sets::set,
#include "codec/built_sets.def"
#undef KVZ_BUILT_SET
};
static_assert(kAllSets[0] == &sets::portable, "the portable set comes first: Choose falls back on it");

// The sets this processor runs, worst first. Worked out afresh on each call
// (a few cpuid instructions and a walk over the list): only the tests and
// benchmarks ask, and the one choice the codec keeps is gActiveKernels. No
// function-local statics here, so that the plug-in needs no C++ run-time
// support for guarding them.
struct Available {
    std::array<const KernelSet*, std::size(kAllSets)> sets{};
    size_t count = 0;
};

Available AvailableSets() noexcept {
    const Features features = ReadFeatures();
    Available a;
    for (const KernelSet* set : kAllSets) {
        if (features.Covers(set->needs)) a.sets[a.count++] = set;
    }
    return a;
}

}  // namespace

std::span<const KernelSet* const> AllKernelSets() noexcept { return kAllSets; }

const KernelSet& Choose(Features features) noexcept {
    const KernelSet* best = kAllSets[0];  // the portable set, which needs nothing
    for (const KernelSet* set : kAllSets) {
        if (features.Covers(set->needs)) best = set;
    }
    return *best;
}

std::atomic<const KernelSet*> gActiveKernels{nullptr};

const KernelSet& ChooseActiveKernels() noexcept {
    const KernelSet* set = &Choose(ReadFeatures());
    gActiveKernels.store(set, std::memory_order_release);
    return *set;
}

size_t AvailableKernelCount() noexcept { return AvailableSets().count; }

const KernelSet& AvailableKernel(size_t index) noexcept {
    const Available a = AvailableSets();
    return *a.sets[index < a.count ? index : 0];
}

void UseKernelsForTesting(const KernelSet& set) noexcept { gActiveKernels.store(&set, std::memory_order_release); }

}  // namespace kvz::kernels

const char* kvz::Base64KernelSetName() noexcept { return kernels::ActiveKernels().name; }
