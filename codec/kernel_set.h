// A kernel set: the drivers compiled for one instruction set, and the
// choice among the sets this CPU can run (codec/dispatch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/progress.h"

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

struct KernelSet {
    const char* name;
    // The whole run, sink and all: the count written, 0 when stopped.
    size_t (*encode)(const EncodeArguments& arguments, const ProgressSink* sink) noexcept;
    size_t (*decode)(const DecodeArguments& arguments, const ProgressSink* sink) noexcept;
};

// Output of at least this many bytes in one run is written with streaming
// stores where the set has them: it cannot stay in the caches anyway, and
// the choice is made by the size of the whole run, so plain and observed
// runs write the same way.
inline constexpr size_t kStreamingOutputBytes = size_t{8} << 20;

// The portable set: scalar code that runs everywhere.
extern const KernelSet kPortableKernels;

// The kernel set in use: chosen once, on first use, from what the CPU and the
// operating system support.
const KernelSet& ActiveKernels() noexcept;

// Every set this CPU can run, best last (the portable set is always first).
// Tests and benchmarks walk it to check or measure each one.
size_t AvailableKernelCount() noexcept;
const KernelSet& AvailableKernel(size_t index) noexcept;

// Test seam: makes `set` the one in use (it must be one this CPU can run).
void UseKernelsForTesting(const KernelSet& set) noexcept;

}  // namespace kvz::kernels
