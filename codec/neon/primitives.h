// The NEON block primitives for the drivers (codec/primitives.h): the
// blocks of codec/neon/neon_blocks.h, sixteen groups each, behind the names
// the drivers use. Included by codec/neon/neon.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/neon/neon_blocks.h"
#include "codec/primitives.h"

namespace kvz::kernels {

struct NeonPrimitives {
    // Encoding: vld3q reads exactly the block's 48 bytes.
    static constexpr size_t kEncodeGroups = neon::kEncodeBlockBytes / 3;
    static constexpr size_t kEncodeReadBefore = 0;
    static constexpr size_t kEncodeReadAfter = 0;

    template <bool kStreaming>
    static void EncodeBlock(const unsigned char* source, unsigned char* destination) noexcept {
        if constexpr (kStreaming) {
            neon::EncodeBlockStreaming(neon::LoadEncodeTables(), source, destination);
        } else {
            neon::EncodeBlock(neon::LoadEncodeTables(), source, destination);
        }
    }

    // Decoding: 64 characters to 48 bytes, which vst3q writes exactly.
    static constexpr size_t kDecodeChars = neon::kDecodeBlockChars;
    static constexpr size_t kDecodeReach = neon::kDecodeBlockBytes;

    // The values of the characters OR-ed together (neon::CombinedValues).
    using Outside = uint8x16_t;
    using Mask = uint64_t;

    static Outside Combine(Outside a, Outside b) noexcept { return vorrq_u8(a, b); }
    static bool AnyOutside(Outside o) noexcept { return neon::AnyOutside(o); }

    static Outside DecodeBlock(const unsigned char* text, unsigned char* destination) noexcept {
        const neon::TranslatedBlock block = neon::TranslateBlock(neon::LoadDecodeTables(), text);
        neon::PackBlock(block, destination);
        return neon::CombinedValues(block);
    }

    // Compact reads the characters again from the text, eight at a time, in
    // the order the table of shuffles wants them.
    struct Scanned {
        const unsigned char* text;
        Mask outside;
        bool pad;
    };
    static Scanned ScanBlock(const unsigned char* text) noexcept {
        const neon::TranslatedBlock block = neon::TranslateBlock(neon::LoadDecodeTables(), text);
        return {text, neon::OutsideMask(block), neon::HasPad(text)};
    }
    static Mask AlphabetOf(const Scanned& s) noexcept { return ~s.outside; }
    static bool HasPad(const Scanned& s) noexcept { return s.pad; }
    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        return neon::CompactBlock(s.text, ~keep, out);
    }

    // Streaming stores (stnp) for both directions. stnp itself allows any
    // address; 16 bytes keep each pair of registers within a cache line.
    // One block's 48 bytes are a multiple of that, so a step is one block.
    static constexpr size_t kStreamAlign = 16;
    static constexpr size_t kDecodeStreamBlocks = 1;
    static Outside DecodeStreamStep(const unsigned char* text, unsigned char* destination) noexcept {
        const neon::TranslatedBlock block = neon::TranslateBlock(neon::LoadDecodeTables(), text);
        const Outside outside = neon::CombinedValues(block);
        if (!AnyOutside(outside)) neon::PackBlockStreaming(block, destination);
        return outside;
    }
    static void Fence() noexcept { neon::FenceStreaming(); }
};

static_assert(BlockPrimitives<NeonPrimitives>);

}  // namespace kvz::kernels
