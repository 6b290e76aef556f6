// The kernel sets the tests run: every set of the codec's list that this
// processor runs, then the test-only sets that emulate, in portable code,
// the instructions of a set the processor may lack.
#pragma once

#include <span>

#include "codec/kernel_set.h"

namespace kvz::kernels {

// The AVX-512 set's primitives over SIMDe (x86 builds only).
extern const KernelSet kEmulatedAvx512Kernels;

}  // namespace kvz::kernels

namespace harness {

// The emulated sets of this build, in the order they are listed above.
std::span<const kvz::kernels::KernelSet* const> EmulatedKernelSets() noexcept;

// Every set this processor runs (kvz::kernels::AvailableKernel, the
// portable set first), then the emulated ones.
std::span<const kvz::kernels::KernelSet* const> TestedKernelSets() noexcept;

}  // namespace harness
