// A kernel set: the drivers compiled for one instruction set, and the
// choice among the sets this CPU can run (codec/dispatch.cpp). Every set is
// one line of codec/sets.def.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/features.h"
#include "codec/progress.h"

#ifdef KVZ_IN_TARGET_REGION
#error "codec/kernel_set.h is baseline code: include it before the target region"
#endif

namespace kvz::kernels {

// One encoding run, its arguments checked by Base64EncodeBytes.
struct EncodeArguments {
    const unsigned char* source;
    size_t n;
    unsigned char* destination;
    size_t length;      // EncodedLength of the run: what destination holds
    size_t lineGroups;  // groups on a full line: ceil(p / 4); 0 when breaking is off
    const unsigned char* breakBytes;
    size_t b;
};

// One decoding run, its arguments checked by Base64DecodeText.
struct DecodeArguments {
    const unsigned char* text;
    size_t n;
    unsigned char* destination;  // holds DecodedCapacity(n) bytes
};

// A set's descriptor, kvz::kernels::sets::<set>, defined for each set by
// codec/set_entry.h.
struct KernelSet {
    const char* name;  // its folder's name
    Features needs;    // what the processor must have to run it
    // The whole run, sink and all: the count written, 0 when stopped.
    size_t (*encode)(const EncodeArguments& arguments, const ProgressSink* sink) noexcept;
    size_t (*decode)(const DecodeArguments& arguments, const ProgressSink* sink) noexcept;
    // A plain run (no sink) without line breaks, and a plain decoding run:
    // the most common calls, their arguments checked by the caller and
    // handed over as they are.
    size_t (*encodePlain)(const unsigned char* source, size_t n, unsigned char* destination) noexcept;
    size_t (*decodePlain)(const unsigned char* text, size_t n, unsigned char* destination) noexcept;
    // Plain runs of up to this many bytes (encoding) or characters
    // (decoding) are done by the caller, group by group by the rules: for a
    // set whose loops take no span shorter than a block, the call would
    // cost more than the work. 0 for sets that take them.
    uint32_t rulesEncodeUpTo;
    uint32_t rulesDecodeUpTo;
};

// Output of at least this many bytes in one run is written with streaming
// stores where the set has them: it cannot stay in the caches anyway, and
// the choice is made by the size of the whole run, so plain and observed
// runs write the same way.
inline constexpr size_t kStreamingOutputBytes = size_t{8} << 20;

// Every set of this build, worst first (codec/sets.def): the portable set,
// then those of the build's instruction-set family, whether or not this
// processor runs them.
std::span<const KernelSet* const> AllKernelSets() noexcept;

// The best set a processor with `features` runs: the last of AllKernelSets
// whose needs those cover (the portable set needs nothing). Pure, so that
// tests can ask it about any processor.
const KernelSet& Choose(Features features) noexcept;

// The kernel set in use: Choose(ReadFeatures()), on first use. Read
// inline, so that a short call pays one load for it.
extern std::atomic<const KernelSet*> gActiveKernels;
const KernelSet& ChooseActiveKernels() noexcept;
inline const KernelSet& ActiveKernels() noexcept {
    const KernelSet* set = gActiveKernels.load(std::memory_order_acquire);
    return set != nullptr ? *set : ChooseActiveKernels();
}

// Every set this CPU can run, best last (the portable set is always first).
// Tests and benchmarks walk it to check or measure each one.
size_t AvailableKernelCount() noexcept;
const KernelSet& AvailableKernel(size_t index) noexcept;

// Test seam: makes `set` the one in use (it must be one this CPU can run).
void UseKernelsForTesting(const KernelSet& set) noexcept;

}  // namespace kvz::kernels
