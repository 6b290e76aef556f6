// The portable block primitives: scalar code through wide tables, for every
// machine, two of the rules' single groups (codec/group_rules.h) a block.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/portable/primitives.h is baseline code: include it before the target region"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/group_rules.h"
#include "codec/primitives.h"
#include "codec/tables.h"

namespace kvz::kernels {

struct PortablePrimitives {

    // Two groups per block: six bytes in, eight characters out as one store.
    static constexpr size_t kEncodeGroups = 2;
    static constexpr size_t kEncodeReadBefore = 0;
    static constexpr size_t kEncodeReadAfter = 0;

    // The eight characters as they lie in memory, put together from their
    // pairs in a register.
    using Encoded = uint64_t;
    static Encoded EncodeBlock(const unsigned char* source) noexcept {
        const uint32_t a = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
        const uint32_t c = (uint32_t{source[3]} << 16) | (uint32_t{source[4]} << 8) | source[5];
        const uint64_t p0 = rules::EncodedPair(a >> 12);
        const uint64_t p1 = rules::EncodedPair(a & 0xFFF);
        const uint64_t p2 = rules::EncodedPair(c >> 12);
        const uint64_t p3 = rules::EncodedPair(c & 0xFFF);
        if constexpr (std::endian::native == std::endian::little) {
            return p0 | (p1 << 16) | (p2 << 32) | (p3 << 48);
        } else {
            return (p0 << 48) | (p1 << 32) | (p2 << 16) | p3;
        }
    }
    template <bool kStreaming>
    static void StoreEncoded(unsigned char* destination, Encoded e) noexcept {
        std::memcpy(destination, &e, 8);
    }

    // Eight characters, two groups, per block.
    static constexpr size_t kDecodeChars = 8;
    static constexpr size_t kDecodeReach = 6;
    using Outside = uint32_t;  // kDecodeInvalidBit when any character is outside
    using Mask = uint32_t;

    static Outside Combine(Outside a, Outside b) noexcept { return a | b; }
    static bool AnyOutside(Outside o) noexcept { return o != 0; }

    struct Decoded {
        unsigned char bytes[6];
        Outside outside;
    };
    static Decoded DecodeBlock(const unsigned char* text) noexcept {
        const auto& t = tables::kDecodeShifted;
        const uint32_t v = t[0][text[0]] | t[1][text[1]] | t[2][text[2]] | t[3][text[3]];
        const uint32_t w = t[0][text[4]] | t[1][text[5]] | t[2][text[6]] | t[3][text[7]];
        return {{
                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v),
                    static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w),
                },
                (v | w) & tables::kDecodeInvalidBit};
    }
    static Outside OutsideOf(const Decoded& d) noexcept { return d.outside; }
    static void StoreDecoded(unsigned char* destination, const Decoded& d) noexcept {
        std::memcpy(destination, d.bytes, 6);
    }

    struct Scanned {
        unsigned char chars[kDecodeChars];
        Mask alphabet;
        bool pad;
    };

    static Scanned ScanBlock(const unsigned char* text) noexcept {
        Scanned s{};
        std::memcpy(s.chars, text, kDecodeChars);
        for (size_t k = 0; k < kDecodeChars; ++k) {
            if (tables::kDecodeValue[text[k]] != tables::kOutside) s.alphabet |= Mask{1} << k;
            s.pad = s.pad || text[k] == '=';
        }
        return s;
    }
    static Mask AlphabetOf(const Scanned& s) noexcept { return s.alphabet; }
    static bool HasPad(const Scanned& s) noexcept { return s.pad; }

    static size_t Compact(const Scanned& s, Mask keep, unsigned char* out) noexcept {
        size_t count = 0;
        for (size_t k = 0; k < kDecodeChars; ++k) {
            out[count] = s.chars[k];
            count += (keep >> k) & 1;
        }
        return count;
    }
};

// Nothing optional: no streaming stores, no half blocks, no spread lines,
// the default tuning.
static_assert(BlockPrimitives<PortablePrimitives>);

}  // namespace kvz::kernels
