// The NEON block primitives of 32-bit ARM (ARMv7 with NEON) for the drivers
// (codec/primitives.h): the NEON blocks of AArch64 (codec/neon/blocks.h),
// sixteen groups each, over the AArch64 forms they use
// (codec/neon32/aarch64_forms.h). Every store is a plain one: ARMv7 has no
// streaming store. Included by codec/neon32/neon32.cpp only, inside its
// target region.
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

#include <cstddef>
#include <cstdint>

#include "codec/neon32/aarch64_forms.h"
#include "codec/neon/blocks.h"
#include "codec/primitives.h"

namespace kvz::kernels {

struct Neon32Primitives {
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

    static constexpr size_t kDecodeChars = neon::kDecodeBlockChars;
    static constexpr size_t kDecodeReach = neon::kDecodeBlockBytes;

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

static_assert(BlockPrimitives<Neon32Primitives> && DecodesHalves<Neon32Primitives> &&
              !StreamsStores<Neon32Primitives>);

}  // namespace kvz::kernels
