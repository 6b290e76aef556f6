// The table of every kernel set (codec/sets.def) and the choice among them,
// kept once, on first use, as the one piece of state of the codec.
#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>

#include "codec/kernel_choice.h"
#include "codec/kernel_set.h"

// Whether this build compiles the sets of a family of codec/sets.def:
// KVZ_WHEN_FAMILY(family)(tokens) is the tokens or nothing. The build
// defines KVZ_FAMILY_<family> as 1 for its own family (cmake/families.cmake);
// the portable family's sets are in every build. (A definition of 1 turns
// KVZ_FAMILY_IS_ONE_1 into "x, 1", and the second argument of what follows
// is then 1; anything else leaves it 0.)
#define KVZ_FAMILY_portable 1
#define KVZ_FAMILY_IS_ONE_1 x,
#define KVZ_SECOND_(first, second, ...) second
#define KVZ_SECOND(...) KVZ_SECOND_(__VA_ARGS__)
#define KVZ_CONCAT_(a, b) a##b
#define KVZ_CONCAT(a, b) KVZ_CONCAT_(a, b)
#define KVZ_FAMILY_BUILT(family) KVZ_SECOND(KVZ_CONCAT(KVZ_FAMILY_IS_ONE_, KVZ_FAMILY_##family) 1, 0, )
#define KVZ_WHEN_1(...) __VA_ARGS__
#define KVZ_WHEN_0(...)
#define KVZ_WHEN_FAMILY(family) KVZ_CONCAT(KVZ_WHEN_, KVZ_FAMILY_BUILT(family))

namespace kvz::kernels {

#define KVZ_KERNEL_SET(family, set) KVZ_WHEN_FAMILY(family)(namespace sets { extern const KernelSet set; })
#include "codec/sets.def"
#undef KVZ_KERNEL_SET

namespace {

#define KVZ_KERNEL_SET(family, set) KVZ_WHEN_FAMILY(family)(&sets::set, )
constexpr const KernelSet* kAllSets[] = {
#include "codec/sets.def"
};
#undef KVZ_KERNEL_SET
static_assert(kAllSets[0] == &sets::portable, "the portable set comes first: Choose falls back on it");

// The sets this processor runs, worst first. Worked out afresh on each call
// (a few cpuid instructions and a walk over the list): only the tests and
// benchmarks ask, and the one choice the codec keeps is gActive below. No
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

std::atomic<const KernelSet*> gActive{nullptr};

}  // namespace

std::span<const KernelSet* const> AllKernelSets() noexcept { return kAllSets; }

const KernelSet& Choose(Features features) noexcept {
    const KernelSet* best = kAllSets[0];  // the portable set, which needs nothing
    for (const KernelSet* set : kAllSets) {
        if (features.Covers(set->needs)) best = set;
    }
    return *best;
}

const KernelSet& ActiveKernels() noexcept {
    const KernelSet* set = gActive.load(std::memory_order_acquire);
    if (set == nullptr) {
        set = &Choose(ReadFeatures());
        gActive.store(set, std::memory_order_release);
    }
    return *set;
}

size_t AvailableKernelCount() noexcept { return AvailableSets().count; }

const KernelSet& AvailableKernel(size_t index) noexcept {
    const Available a = AvailableSets();
    return *a.sets[index < a.count ? index : 0];
}

void UseKernelsForTesting(const KernelSet& set) noexcept { gActive.store(&set, std::memory_order_release); }

}  // namespace kvz::kernels

const char* kvz::Base64KernelSetName() noexcept { return kernels::ActiveKernels().name; }
