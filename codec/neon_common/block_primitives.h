// The block primitives both NEON sets share (codec/primitives.h): the
// blocks of codec/neon_common/blocks.h, sixteen groups each, behind the
// names the drivers use, every store a plain one. The AArch64 set adds its
// streaming stores on top (codec/neon/primitives.h); the ARMv7 set, which
// has none, adds nothing (codec/neon32/primitives.h). Included by those
// two only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/neon_common/blocks.h"
#include "codec/primitives.h"

namespace kvz::kernels {

struct NeonBlockPrimitives {
    // Encoding: vld3q reads exactly the block's 48 bytes.
    static constexpr size_t kEncodeGroups = neon::kEncodeBlockBytes / 3;
    static constexpr size_t kEncodeReadBefore = 0;
    static constexpr size_t kEncodeReadAfter = 0;

    using Encoded = uint8x16x4_t;  // character k of group g in lane g of val[k]
    static Encoded EncodeBlock(const unsigned char* source) noexcept {
        return neon::EncodeChars(neon::LoadEncodeTables(), source);
    }
    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, const Encoded& chars) noexcept {
        neon::StoreChars(destination, chars);
    }

    // Decoding: 64 characters to 48 bytes, which vst3q writes exactly.
    static constexpr size_t kDecodeChars = neon::kDecodeBlockChars;
    static constexpr size_t kDecodeReach = neon::kDecodeBlockBytes;

    // The values of the characters OR-ed together (neon::CombinedValues).
    using Outside = uint8x16_t;
    using Mask = uint64_t;

    static Outside Combine(Outside a, Outside b) noexcept { return vorrq_u8(a, b); }
    static bool AnyOutside(Outside o) noexcept { return neon::AnyOutside(o); }

    struct Decoded {
        uint8x16x3_t bytes;  // byte k of group g in lane g of val[k]
        Outside outside;
    };
    static Decoded DecodeBlock(const unsigned char* text) noexcept {
        const neon::TranslatedBlock block = neon::TranslateBlock(neon::LoadDecodeTables(), text);
        return {neon::PackValues(block), neon::CombinedValues(block)};
    }
    // The ends of two lines as one block: 32 characters from each.
    static Decoded DecodeHalves(const unsigned char* low, const unsigned char* high) noexcept {
        const neon::TranslatedBlock block = neon::TranslateHalves(neon::LoadDecodeTables(), low, high);
        return {neon::PackValues(block), neon::CombinedValues(block)};
    }
    static constexpr size_t kDecodeHalfReach = neon::kDecodeBlockBytes / 2;
    template <int kHalf>
    static void StoreDecodedHalf(unsigned char* destination, const Decoded& decoded) noexcept {
        neon::StoreHalfBytes<kHalf>(destination, decoded.bytes);
    }
    static Outside OutsideOf(const Decoded& decoded) noexcept { return decoded.outside; }
    static void StoreDecoded(unsigned char* destination, const Decoded& decoded) noexcept {
        neon::StoreBytes(destination, decoded.bytes);
    }

    using Scanned = neon::ScannedText;
    static Scanned ScanBlock(const unsigned char* text) noexcept {
        return neon::ScanText(neon::LoadDecodeTables(), text);
    }
    static Mask AlphabetOf(const Scanned& s) noexcept { return ~s.outside; }
    static bool HasPad(const Scanned& s) noexcept { return s.pad; }
    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        return neon::CompactText(s.chars, keep, out);
    }
};

// The 76-column lines of the usual line breaks are decoded two at a time.
static_assert(BlockPrimitives<NeonBlockPrimitives> && DecodesHalves<NeonBlockPrimitives> &&
              !StreamsStores<NeonBlockPrimitives>);

}  // namespace kvz::kernels
