// A host's heap kept warm for the programs that call the plug-in through the
// stand-in (warm_heap.cpp replaces the global allocation functions).
#pragma once

namespace kvz::bench {

// Tells the C heap not to hand freed memory back at once, as a long-running
// host's heap would not; keeps small buffers warm for host and plug-in alike.
// Does nothing where the C library has no such setting.
void KeepCHeapWarm() noexcept;

}  // namespace kvz::bench
