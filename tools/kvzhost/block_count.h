// The codec's block count (codec/group_count.h) in the widest vectors this
// processor has: counting is most of a decode's cutting, and the baseline's
// 16 bytes a step takes longer than reading the input. The same ranges as
// the codec's, tested against its count for every byte value and place.
#pragma once

#include "codec/group_count.h"

namespace kvzhost {

using BlockCounter = kvz::count::BlockCount (*)(const unsigned char* block) noexcept;

// The counts this processor runs, widest first: AVX-512BW and AVX2 where it
// has them (x86-64), and the codec's own.
struct BlockCounters {
    BlockCounter counters[3] = {};
    int count = 0;
};
BlockCounters UsableBlockCounters() noexcept;
// The first of them.
BlockCounter WidestBlockCounter() noexcept;

}  // namespace kvzhost
