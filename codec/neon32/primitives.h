// The NEON block primitives of 32-bit ARM (ARMv7 with NEON) for the drivers
// (codec/primitives.h): those both NEON sets share
// (codec/neon_common/block_primitives.h), over the AArch64 forms they use
// (codec/neon32/aarch64_forms.h), and nothing more: ARMv7 has no streaming
// store. Included by codec/neon32/neon32.cpp only, inside its target region.
#pragma once

// No loop vectorization in the set's region: GCC 12 for ARMv7 with NEON
// turns loops of unaligned 8-byte copies (the drivers' short lines, one
// memcpy each) into pairs of 64-bit stores that need an aligned address
// (vstr, vst1.64 :64), which fault on any other. The set's own loops are
// written with NEON already. Region-wide, so that target_end.h's pop
// restores it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-loop-vectorize")
#endif

#include "codec/neon32/aarch64_forms.h"
#include "codec/neon_common/block_primitives.h"

namespace kvz::kernels {

struct Neon32Primitives : NeonBlockPrimitives {};

static_assert(BlockPrimitives<Neon32Primitives> && DecodesHalves<Neon32Primitives> &&
              !StreamsStores<Neon32Primitives>);

}  // namespace kvz::kernels
