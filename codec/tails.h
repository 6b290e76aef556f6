// Spans shorter than a block, for the drivers: the set's own tails where it
// has them (masked loads and stores), else one block through a padded copy
// in a local buffer. Neither reads or writes a byte outside the span, so the
// drivers may use them at the very end of the input and of the output.
// Part of the drivers, compiled in each set's own source file.
#pragma once

#include "codec/driver_support.h"

namespace kvz::kernels {

template <BlockPrimitives P>
struct Tails {
    static constexpr bool kEncode = EncodesTails<P> || kTuningOf<P>.paddedTails;
    static constexpr bool kDecode = DecodesTails<P> || kTuningOf<P>.paddedTails;
    static constexpr size_t kEncodeBytes = 3 * P::kEncodeGroups;
    static constexpr size_t kDecodeChars = P::kDecodeChars;

    // The characters of 1 <= bytes <= kEncodeBytes bytes, as if zero bytes
    // followed them up to a whole group: 4 * ceil(bytes / 3) of them.
    static void Encode(const unsigned char* source, size_t bytes, unsigned char* destination) noexcept
        requires kEncode
    {
        if constexpr (EncodesTails<P>) {
            P::EncodeTail(source, bytes, destination);
        } else {
            alignas(64) unsigned char in[P::kEncodeReadBefore + kEncodeBytes + P::kEncodeReadAfter] = {};
            alignas(64) unsigned char out[4 * P::kEncodeGroups];
            CopyShort<kEncodeBytes>(in + P::kEncodeReadBefore, source, bytes);
            P::template StoreEncoded<false>(out, P::EncodeBlock(in + P::kEncodeReadBefore));
            CopyShort<4 * P::kEncodeGroups>(destination, out, (bytes + 2) / 3 * 4);
        }
    }

    // The 1 <= chars <= kDecodeChars characters at text decoded as a block
    // whose other characters are "A", its first `bytes` bytes stored; what
    // the characters held outside the alphabet.
    static typename P::Outside Decode(const unsigned char* text, size_t chars, unsigned char* destination,
                                      size_t bytes) noexcept
        requires kDecode
    {
        if constexpr (DecodesTails<P>) {
            return P::DecodeTail(text, chars, destination, bytes);
        } else {
            alignas(64) unsigned char in[kDecodeChars];
            alignas(64) unsigned char out[P::kDecodeReach];
            std::memset(in, 'A', kDecodeChars);
            CopyShort<kDecodeChars>(in, text, chars);
            const auto d = P::DecodeBlock(in);
            P::StoreDecoded(out, d);
            CopyShort<kDecodeChars / 4 * 3>(destination, out, bytes);
            return P::OutsideOf(d);
        }
    }

    // n <= kMax <= 64 bytes in at most two copies of one fixed size each,
    // which overlap where n is not that size: no call, no loop over the
    // bytes.
    template <size_t kMax>
    static void CopyShort(unsigned char* d, const unsigned char* s, size_t n) noexcept {
        static_assert(kMax <= 64);
        if constexpr (kMax >= 32) {
            if (n >= 32) return Copy2<32>(d, s, n);
        }
        if constexpr (kMax >= 16) {
            if (n >= 16) return Copy2<16>(d, s, n);
        }
        if constexpr (kMax >= 8) {
            if (n >= 8) return Copy2<8>(d, s, n);
        }
        if (n >= 4) return Copy2<4>(d, s, n);
        if (n > 0) {
            d[0] = s[0];
            d[n / 2] = s[n / 2];
            d[n - 1] = s[n - 1];
        }
    }
    template <size_t k>
    static void Copy2(unsigned char* d, const unsigned char* s, size_t n) noexcept {
        // Both loaded before either is stored: d and s never overlap, but
        // the compiler cannot know that.
        unsigned char head[k];
        unsigned char tail[k];
        std::memcpy(head, s, k);
        std::memcpy(tail, s + n - k, k);
        std::memcpy(d, head, k);
        std::memcpy(d + n - k, tail, k);
    }
};

}  // namespace kvz::kernels
