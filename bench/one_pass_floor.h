// The least a call through the plug-in's export can cost, whatever its codec:
// fresh scratch taken as the global methods take it (host/scratch.h, same
// size), one pass that reads the whole input once and writes the result's
// bytes once, and the hand-off of those bytes to the host's REALBuildString.
// A codec's call is held to this figure; it reads and writes exactly the
// bytes any codec must.
#pragma once

#include <cstddef>

#include "abi/host_abi.h"

namespace kvz::bench {

// The pass alone: writes `count` bytes to `out` while reading all `n` bytes
// of `in` once. Where both go it copies; the rest of a longer input is read,
// the rest of a longer result is written. Results of
// kvz::kernels::kStreamingOutputBytes and more are written with streaming
// stores, as the codec writes them (one fence at the end); smaller ones with
// plain vector stores (VectorCopy), the faster in the caches. Returns a sum of the bytes read
// past `count`, so that the read is not optimised away.
size_t OnePass(unsigned char* out, size_t count, const unsigned char* in, size_t n) noexcept;

// The host's entry points a result is handed to, as the plug-in finds them.
struct HandOff {
    REALBuildStringFunction build = nullptr;
    REALSetStringEncodingFunction setEncoding = nullptr;
    static HandOff From(HostResolver resolver) noexcept;
};

// One whole floor call: scratch of `scratchSize` bytes, OnePass into it, the
// result string built and its encoding set as the global methods do. Nil if
// the scratch or the string cannot be had; the caller releases the string.
HostString OnePassFloorCall(const HandOff& host, const unsigned char* in, size_t n, size_t scratchSize,
                            size_t count) noexcept;

}  // namespace kvz::bench
