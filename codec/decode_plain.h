// The decoder's plain runs (no sink), the most common calls: short text in
// one or two spans, clean text in steps and spans, text with other bytes
// gathered into a buffer in the first-level cache and decoded from there,
// each with nothing set up. Whatever they cannot take (a "=" before the
// end) goes to the whole decoder (codec/decode_driver.h) as a text of its
// own from the group where they stopped (where a group begins, what follows
// decodes as it would on its own), so every rule stays there.
#pragma once

#include "codec/decode_driver.h"

namespace kvz::kernels {

// Texts up to this long run through CleanText; beyond it the whole
// decoder's stores, aligned to the lines of the cache, measured faster.
inline constexpr size_t kCleanTextUpTo = 16 << 10;

// A plain run over a text of at most two blocks, with nothing set up: one
// or two spans where the text is all in the alphabet, else its alphabet
// characters gathered and decoded as one text, else (a "=" among them) the
// rules group by group. What follows the last alphabet character decodes
// to nothing, whatever it is: a "=" there either ends the text or is passed
// over, and so is every other byte.
template <BlockPrimitives P>
size_t ShortText(const unsigned char* text, size_t n, unsigned char* destination) noexcept {
    constexpr size_t kB = P::kDecodeChars;
    constexpr size_t kOut = kB / 4 * 3;
    size_t m = n;
    while (m > 0 && !rules::IsAlphabet(text[m - 1])) --m;
    if (m == 0) return 0;
    if (m <= kB) {
        if (!P::AnyOutside(P::DecodeTail(text, m, destination, DecodedBytes(m)))) return DecodedBytes(m);
    } else {
        const auto first = P::DecodeTail(text, kB, destination, kOut);
        const auto second = P::DecodeTail(text + kB, m - kB, destination + kOut, DecodedBytes(m - kB));
        if (!P::AnyOutside(P::Combine(first, second))) return kOut + DecodedBytes(m - kB);
    }
    // A set that gathers no longer text gathers no single block either: the
    // rules take it for less.
    if (kTuningOf<P>.gatherTextUpTo == 0 && m <= kB) return rules::DecodeShortText(text, n, destination);
    alignas(64) unsigned char packed[2 * kB];
    const auto s0 = P::ScanTail(text, m < kB ? m : kB);
    if (P::HasPad(s0)) return rules::DecodeShortText(text, n, destination);
    size_t count = P::CompactAlphabet(s0, packed);
    if (m > kB) {
        const auto s1 = P::ScanTail(text + kB, m - kB);
        if (P::HasPad(s1)) return rules::DecodeShortText(text, n, destination);
        count += P::CompactAlphabet(s1, packed + count);
    }
    if (count > kB) {
        P::DecodeTail(packed, kB, destination, kOut);
        P::DecodeTail(packed + kB, count - kB, destination + kOut, DecodedBytes(count - kB));
    } else {
        P::DecodeTail(packed, count, destination, DecodedBytes(count));
    }
    return DecodedBytes(count);
}

// Decodes the clean text[i, m) in steps of blocks and spans, i where a
// group begins, out the bytes written before it. True when it got to m;
// false with i and out where a step or span met other bytes.
template <BlockPrimitives P>
bool CleanSpans(const unsigned char* text, size_t m, unsigned char* destination, size_t& i, size_t& out) noexcept {
    constexpr size_t kB = P::kDecodeChars;
    constexpr size_t kOut = kB / 4 * 3;
    if constexpr (DecodesSteps<P>) {
        constexpr size_t kStepChars = kB * P::kDecodeStreamBlocks;
        constexpr size_t kStepOut = kOut * P::kDecodeStreamBlocks;
        for (; m - i >= kStepChars; i += kStepChars, out += kStepOut) {
            if (P::AnyOutside(P::DecodeStep(text + i, destination + out))) return false;
        }
    } else {
        // Two blocks at a time while the stores of both, which may reach
        // past their bytes, stay inside what the text decodes to.
        for (; m - i >= 3 * kB; i += 2 * kB, out += 2 * kOut) {
            const auto first = P::DecodeBlock(text + i);
            const auto second = P::DecodeBlock(text + i + kB);
            if (P::AnyOutside(P::Combine(P::OutsideOf(first), P::OutsideOf(second)))) return false;
            P::StoreDecoded(destination + out, first);
            P::StoreDecoded(destination + out + kOut, second);
        }
    }
    for (; m - i > kB; i += kB, out += kOut) {
        if (P::AnyOutside(P::DecodeTail(text + i, kB, destination + out, kOut))) return false;
    }
    if (m > i) {
        if (P::AnyOutside(P::DecodeTail(text + i, m - i, destination + out, DecodedBytes(m - i)))) return false;
        out += DecodedBytes(m - i);
        i = m;
    }
    return true;
}

// The text from i (where a group begins; out bytes written before it) to
// m, its alphabet characters gathered a buffer at a time and decoded from
// there; a "=" on the way hands the run from the group where it stopped to
// the whole decoder.
template <BlockPrimitives P>
size_t GatherText(const unsigned char* text, size_t n, size_t m, unsigned char* destination, size_t i,
                  size_t out) noexcept {
    constexpr size_t kB = P::kDecodeChars;
    constexpr size_t kChunk = 2048;
    alignas(64) unsigned char packed[kChunk + kB];
    const size_t start = i;
    size_t pending = 0;
    while (i < m) {
        const size_t take = m - i < kB ? m - i : kB;
        const auto s = take == kB ? P::ScanBlock(text + i) : P::ScanTail(text + i, take);
        if (P::HasPad(s)) {
            const size_t whole = pending / 4 * 4;
            size_t done = 0;
            CleanSpans<P>(packed, whole, destination, done, out);
            const size_t from = rules::EndOfDecodedGroups(text, start, i, pending % 4);
            return out + DecodeRun<P>(DecodeArguments{text + from, n - from, destination + out}, nullptr);
        }
        pending += P::CompactAlphabet(s, packed + pending);
        i += take;
        if (pending >= kChunk) {
            const size_t whole = pending / 4 * 4;
            size_t done = 0;
            CleanSpans<P>(packed, whole, destination, done, out);
            std::memcpy(packed, packed + whole, pending - whole);
            pending -= whole;
        }
    }
    size_t done = 0;
    CleanSpans<P>(packed, pending, destination, done, out);
    return out;
}

// A plain run, with nothing set up: steps of blocks, then spans up to the
// end; where other bytes are met, the rest is gathered (short text) or goes
// to the whole decoder. The spans stop at the last alphabet character, as
// ShortText's do.
template <BlockPrimitives P>
size_t CleanText(const unsigned char* text, size_t n, unsigned char* destination) noexcept {
    size_t m = n;
    while (m > 0 && !rules::IsAlphabet(text[m - 1])) --m;
    size_t i = 0;
    size_t out = 0;
    if (CleanSpans<P>(text, m, destination, i, out)) return out;
    if (n <= kTuningOf<P>.gatherTextUpTo) return GatherText<P>(text, n, m, destination, i, out);
    return out + DecodeRun<P>(DecodeArguments{text + i, n - i, destination + out}, nullptr);
}

// A plain run over the primitives P: as DecodeRun with no sink.
template <BlockPrimitives P>
size_t DecodePlainRun(const unsigned char* text, size_t n, unsigned char* destination) noexcept {
    if constexpr (DecodesTails<P> && CompactsAlphabet<P>) {
        if (n <= 2 * P::kDecodeChars) return ShortText<P>(text, n, destination);
        if (n <= kCleanTextUpTo) return CleanText<P>(text, n, destination);
    }
    return DecodeRun<P>(DecodeArguments{text, n, destination}, nullptr);
}

}  // namespace kvz::kernels
