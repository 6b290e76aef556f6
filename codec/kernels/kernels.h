// The bulk loops behind the encoder and decoder drivers.
//
// A kernel set knows none of the observable rules (line counters, "=",
// checkpoints): the drivers in codec/encode.cpp and codec/decode.cpp hand it
// spans that are plain and it says how far it got. Every kernel set produces
// exactly the bytes of the portable one; only speed differs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/progress.h"

namespace kvz::kernels {

struct DecodeStep {
    size_t consumed;  // input characters used up, ending right after a group's fourth character
    size_t written;   // bytes written, three per group
    bool halted = false;  // a checkpoint stopped the run (observed steps only)
};

// The checkpoints an observed step meets. A checkpoint falls where a group
// ends at an index of the whole text that is a multiple of kCheckpointSpan
// and below its length (the next group may begin there).
struct StepCheckpoints {
    // Where the step's input begins in the whole run: for decoding the index
    // of text[0] in the whole text (a group begins there), for encoding the
    // number of groups before source[0].
    size_t base;
    void* context;
    // Called for each checkpoint, in order; true stops the run.
    bool (*reached)(void* context, size_t index) noexcept;
};

struct KernelSet {
    const char* name;

    // Encodes `groups` whole groups: reads exactly groups * 3 bytes and
    // writes exactly groups * 4 characters.
    void (*encodeGroups)(const unsigned char* source, size_t groups, unsigned char* destination) noexcept;

    // Encodes `groups` whole groups into lines of `lineGroups` groups, writing
    // the b break bytes after each line that becomes full. *column is the
    // number of groups already on the current line on entry (below
    // lineGroups) and on return. Returns the bytes written.
    size_t (*encodeLines)(const unsigned char* source, size_t groups, unsigned char* destination,
                          size_t lineGroups, size_t* column, const unsigned char* breakBytes,
                          size_t b) noexcept;

    // Decodes whole groups of four alphabet characters from text[0, length),
    // stopping before any "=" and before a group it cannot complete within the
    // span. A kernel may also pass over characters outside the alphabet other
    // than "=" inside and between groups (the drivers' rules do the same), or
    // it may stop at them. Writes at most `capacity` bytes.
    DecodeStep (*decodeGroups)(const unsigned char* text, size_t length, unsigned char* destination,
                               size_t capacity) noexcept;

    // The same set tuned for output far larger than the caches (see
    // kStreamingOutputBytes): stores that bypass the caches, so that the
    // output does not first have to be read in. Null when the set has none.
    // Its output is byte for byte that of this set. Its streaming stores
    // are left unordered against other processors' view: the driver fences
    // once when the run ends (the calling thread sees them in order).
    const KernelSet* streaming = nullptr;

    // As decodeGroups over the whole rest of the text (`length` ends it), for
    // observed runs: calls checkpoints.reached where each checkpoint falls
    // and goes on, so that the run is not cut into spans. Returns with
    // `halted` when told to stop; may stop early like decodeGroups, leaving
    // the rest to the driver (the checkpoints past `consumed` included).
    // Null when the set has none.
    DecodeStep (*decodeObserved)(const unsigned char* text, size_t length, unsigned char* destination,
                                 size_t capacity, const StepCheckpoints& checkpoints) noexcept = nullptr;

    // As encodeLines, for observed runs: calls checkpoints.reached for every
    // group index g of the run with 0 < g - base < groups and g a multiple of
    // kCheckpointSpan (base: the run's group index of source[0]; the index
    // reported is 3g, where the group begins), and sets *halted and returns
    // when told to stop. Null when the set has none.
    size_t (*encodeLinesObserved)(const unsigned char* source, size_t groups, unsigned char* destination,
                                  size_t lineGroups, size_t* column, const unsigned char* breakBytes, size_t b,
                                  const StepCheckpoints& checkpoints, bool* halted) noexcept = nullptr;
};

// Output of at least this many bytes in one run is written with the
// streaming variant of a set: it cannot stay in the caches anyway, and the
// drivers decide by the size of the whole run, so plain and observed runs
// write the same way.
inline constexpr size_t kStreamingOutputBytes = size_t{8} << 20;

// The portable set: scalar code that runs everywhere. Its pieces are also
// the head and tail code of the vector sets.
extern const KernelSet kPortableKernels;

// The kernel set in use: chosen once, on first use, from what the CPU and the
// operating system support.
const KernelSet& ActiveKernels() noexcept;

// Every set this CPU can run, best last (the portable set is always first).
// Tests walk it to check each one.
size_t AvailableKernelCount() noexcept;
const KernelSet& AvailableKernel(size_t index) noexcept;

// Test seam: makes `set` the one in use (it must be one this CPU can run).
void UseKernelsForTesting(const KernelSet& set) noexcept;

}  // namespace kvz::kernels
