// Chooses the kernel set once, from what this CPU and its operating system
// support, and keeps the choice as the one piece of state of the codec.
#include <atomic>

#include "codec/kernels/kernels.h"

namespace kvz::kernels {
namespace {

// Sets this CPU can run, in order of preference from worst to best.
struct Candidates {
    const KernelSet* sets[4];
    size_t count;
};

Candidates FindCandidates() noexcept {
    Candidates c{{&kPortableKernels}, 1};
    return c;
}

const Candidates& AvailableSets() noexcept {
    static const Candidates candidates = FindCandidates();
    return candidates;
}

std::atomic<const KernelSet*> gActive{nullptr};

}  // namespace

const KernelSet& ActiveKernels() noexcept {
    const KernelSet* set = gActive.load(std::memory_order_acquire);
    if (set == nullptr) {
        const Candidates& c = AvailableSets();
        set = c.sets[c.count - 1];
        gActive.store(set, std::memory_order_release);
    }
    return *set;
}

size_t AvailableKernelCount() noexcept { return AvailableSets().count; }

const KernelSet& AvailableKernel(size_t index) noexcept {
    const Candidates& c = AvailableSets();
    return *c.sets[index < c.count ? index : 0];
}

void UseKernelsForTesting(const KernelSet& set) noexcept { gActive.store(&set, std::memory_order_release); }

}  // namespace kvz::kernels
