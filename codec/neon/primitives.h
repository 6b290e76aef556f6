// The NEON block primitives of AArch64 for the drivers (codec/primitives.h):
// those both NEON sets share (codec/neon_common/block_primitives.h), with
// AArch64's streaming stores (codec/neon/streaming_stores.h) on top.
// Included by codec/neon/neon.cpp only.
#pragma once

#include <cstddef>

#include "codec/neon/streaming_stores.h"
#include "codec/neon_common/block_primitives.h"

namespace kvz::kernels {

struct NeonPrimitives : NeonBlockPrimitives {
    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, const Encoded& chars) noexcept {
        if constexpr (kStreaming) {
            neon::StoreCharsStreaming(destination, chars);
        } else {
            neon::StoreChars(destination, chars);
        }
    }

    // Streaming stores (stnp) for both directions. stnp takes any address,
    // so there is no kStreamAlign and the drivers do not align the output
    // for it: one block's 48 bytes could never move a misaligned output
    // onto a boundary anyway.
    static constexpr size_t kDecodeStreamBlocks = 1;
    static Outside DecodeStreamStep(const unsigned char* text, unsigned char* destination) noexcept {
        const Decoded decoded = DecodeBlock(text);
        if (!AnyOutside(decoded.outside)) neon::StoreBytesStreaming(destination, decoded.bytes);
        return decoded.outside;
    }
    static void Fence() noexcept { neon::FenceStreaming(); }
};

static_assert(StreamsDecoded<NeonPrimitives> && DecodesHalves<NeonPrimitives>);

}  // namespace kvz::kernels
