// A host at its cheapest, for measuring the plug-in's own work on short
// strings: its REALBuildString only copies the bytes into one warm buffer,
// reused by every call, and hands back one record; its
// REALSetStringEncoding does nothing. The stand-in host's allocation and
// bookkeeping of every result string would count in the plug-in's call and
// in the one-pass floor's alike, and pull their ratio towards 1.
#pragma once

#include "abi/host_abi.h"
#include "standin/standin.h"

namespace kvz::bench {

// Has the stand-in's resolver answer REALBuildString and
// REALSetStringEncoding with the copy-only ones. Must come before the
// plug-in's first call, which looks them up and keeps them.
void UseCopyOnlyStrings(standin::Host& host);

// True for the record the copy-only REALBuildString hands out: it is not the
// stand-in's to release, and it holds only the last result.
bool IsCopyOnlyString(HostString s) noexcept;

}  // namespace kvz::bench
