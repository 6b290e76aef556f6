// The list of tests/emulated/emulated_sets.h.
#include "tests/emulated/emulated_sets.h"

#include <array>
#include <cstddef>

namespace harness {

namespace kernels = kvz::kernels;

namespace {

#if KVZ_EMULATED_AVX512
constexpr const kernels::KernelSet* kEmulated[] = {&kernels::kEmulatedAvx512Kernels};
#else
constexpr std::span<const kernels::KernelSet* const> kEmulated{};
#endif

constexpr size_t kMostSets = 16;

struct Tested {
    std::array<const kernels::KernelSet*, kMostSets> sets{};
    size_t count = 0;
};

Tested MakeTested() noexcept {
    Tested t;
    for (size_t k = 0; k < kernels::AvailableKernelCount() && t.count < kMostSets; ++k) {
        t.sets[t.count++] = &kernels::AvailableKernel(k);
    }
    for (const kernels::KernelSet* set : kEmulated) {
        if (t.count < kMostSets) t.sets[t.count++] = set;
    }
    return t;
}

}  // namespace

std::span<const kernels::KernelSet* const> EmulatedKernelSets() noexcept { return kEmulated; }

std::span<const kernels::KernelSet* const> TestedKernelSets() noexcept {
    // Made on first use: the suites list their parameters while the
    // program's statics are still being made.
    static const Tested tested = MakeTested();
    return {tested.sets.data(), tested.count};
}

}  // namespace harness
