// The frame that the global methods EncodeBase64KVZ and DecodeBase64KVZ
// (declared in host/entry_points.h) share with the class methods: read the
// host strings, size and take the scratch buffer, run the codec, build the
// result string, release.
#pragma once

#include <cstdint>

#include "abi/host_abi.h"
#include "codec/progress.h"
#include "codec/sizes.h"

namespace kvz::host {

// The encoding value every result string is tagged with.
inline constexpr uint32_t kResultEncoding = 0;

// A new host string holding a copy of count bytes, tagged with
// kResultEncoding; nil for no bytes, a count of 0 or less, or when the host
// cannot build it.
HostString BuildResultString(const unsigned char* bytes, int32_t count) noexcept;

// The frames themselves; `sink` is null for a plain run. Nil input, input the
// plug-in cannot read, sizes beyond a signed 32-bit count and a failed
// allocation return nil before the run starts, so no event is raised.
HostString EncodeString(HostString s, int32_t breakposition, HostString breakstring,
                        const ProgressSink* sink) noexcept;
HostString DecodeString(HostString s, const ProgressSink* sink) noexcept;

}  // namespace kvz::host
