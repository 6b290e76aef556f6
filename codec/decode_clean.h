// The decoder's loop for clean text: blocks all in the alphabet, decoded in
// steps of several blocks or two at a time, up to a bound the run gives.
// Part of the decoder driver (codec/decode_driver.h), over its state
// (codec/decode_state.h).
#pragma once

#include "codec/decode_state.h"
#include "codec/loop_marks.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
struct DecodeLoops<P, kStreaming>::CleanLoop {
    // Clean text: steps of several blocks first, with streaming stores, or
    // with ordinary ones where the set has such steps and the build the
    // registers for them (not a 32-bit build: its clean loop measured
    // faster two blocks at a time); then blocks two at a time with one test.
    static void Clean(State& st, size_t bound) noexcept {
        const size_t from = st.i;
        if constexpr (kStreaming || (DecodesSteps<P> && kHoldBlocks)) CleanSteps(st, bound);
        size_t blocks = (bound - st.i) / kB;
        if (!st.Room(st.out)) {
            CleanTails(st, bound);
            return;
        }
        if (const size_t fit = (st.capacity - st.out - P::kDecodeReach) / kOut + 1; fit < blocks) blocks = fit;
        const unsigned char* t = st.text + st.i;
        unsigned char* o = st.dst + st.out;
        bool outside = false;
        KVZ_LOOP_BEGIN("decode-clean step=%c0 streaming=%c1", 2 * kB, kStreaming);
        for (; blocks >= 2; blocks -= 2, t += 2 * kB, o += 2 * kOut) {
            // Both loaded before either is stored; the second block's bytes
            // overwrite the first's spare ones.
            const auto first = P::DecodeBlock(t);
            const auto second = P::DecodeBlock(t + kB);
            if (P::AnyOutside(P::Combine(P::OutsideOf(first), P::OutsideOf(second)))) {
                // The first block is kept here, where it is at hand: decoded
                // again below, the compiler would keep it from the loop on,
                // spilled to the stack on every pass where registers are few.
                if (!P::AnyOutside(P::OutsideOf(first))) {
                    P::StoreDecoded(o, first);
                    t += kB;
                    o += kOut;
                }
                blocks = 0;
                outside = true;
                break;
            }
            P::StoreDecoded(o, first);
            P::StoreDecoded(o + kOut, second);
        }
        KVZ_LOOP_END();
        if (blocks == 1) {
            const auto d = P::DecodeBlock(t);
            if (!P::AnyOutside(P::OutsideOf(d))) {
                P::StoreDecoded(o, d);
                t += kB;
                o += kOut;
            } else {
                outside = true;
            }
        }
        st.i = static_cast<size_t>(t - st.text);
        st.out = static_cast<size_t>(o - st.dst);
        if constexpr (DecodesTails<P>) {
            if (!outside) CleanTails(st, bound);
            return;
        }
        // Clean up to the bound, fewer than a block before it: one block
        // that ends there, over characters already decoded.
        const size_t left = bound - st.i;
        if (left > 0 && left < kB && left % 4 == 0 && st.i - from >= kB - left &&
            P::AlphabetOf(P::ScanBlock(st.text + bound - kB)) == kFull) {
            const size_t at = st.out - (kB - left) / 4 * 3;
            if (st.Room(at)) {
                P::StoreDecoded(st.dst + at, P::DecodeBlock(st.text + bound - kB));
                st.i = bound;
                st.out += left / 4 * 3;
            }
        }
    }

    // Clean text up to the bound where no whole block may be stored: spans
    // of up to a block that touch nothing outside them, where the set has
    // them (DecodeTail); else plain groups one by one. Where the bound is
    // the end of the text, the last span takes its partial group and the
    // "=" that end it.
    static void CleanTails(State& st, size_t bound) noexcept {
        if constexpr (DecodesTails<P>) {
            for (;;) {
                const size_t left = bound - st.i;
                size_t chars = kB;
                if (left <= kB) {
                    chars = bound == st.n ? left - rules::EndingPads(st.text + st.i, left) : left / 4 * 4;
                    if (chars == 0) return;
                }
                if (P::AnyOutside(P::DecodeTail(st.text + st.i, chars, st.dst + st.out, DecodedBytes(chars)))) return;
                st.out += DecodedBytes(chars);
                if (left <= kB) {
                    // The whole text up to the bound, "=" included: past
                    // them nothing is decoded.
                    st.i = chars % 4 == 0 && bound != st.n ? st.i + chars : bound;
                    return;
                }
                st.i += chars;
            }
        } else {
            while (bound - st.i >= 4 && rules::DecodeOneGroupIfPlain(st.text + st.i, st.dst + st.out)) {
                st.i += 4;
                st.out += 3;
            }
        }
    }

    // Clean text a step of several blocks at a time, with streaming stores
    // to aligned output (or ordinary stores, where the set has such steps,
    // aligned where they can be); a few blocks with ordinary stores first
    // to align it. Kept out of line, like the line and scan loops, so that
    // the vector constants of each loop have the registers to themselves.
    [[gnu::noinline]] static void CleanSteps(State& st, size_t bound) noexcept {
        for (size_t k = 0; k < 4 && reinterpret_cast<uintptr_t>(st.dst + st.out) % kStreamAlignOf<P> != 0; ++k) {
            if (bound - st.i < kB || !st.Room(st.out) || P::AnyOutside(State::DecodeTo(st.text + st.i, st.dst + st.out))) return;
            st.i += kB;
            st.out += kOut;
        }
        if (kStreaming && reinterpret_cast<uintptr_t>(st.dst + st.out) % kStreamAlignOf<P> != 0) return;
        constexpr size_t kStepChars = kB * P::kDecodeStreamBlocks;
        constexpr size_t kStepOut = kOut * P::kDecodeStreamBlocks;
        size_t steps = (bound - st.i) / kStepChars;
        if (const size_t fit = (st.capacity - st.out) / kStepOut; fit < steps) steps = fit;
        const unsigned char* t = st.text + st.i;
        unsigned char* o = st.dst + st.out;
        KVZ_LOOP_BEGIN("decode-clean-steps step=%c0 streaming=%c1", kStepChars, kStreaming);
        for (; steps > 0; --steps, t += kStepChars, o += kStepOut) {
            if constexpr (kPrefetchInput > 0) {
                __builtin_prefetch(t + kPrefetchInput, 0, 3);
                if constexpr (kStepChars > 64) __builtin_prefetch(t + kPrefetchInput + 64, 0, 3);
            }
            if constexpr (kStreaming) {
                if (P::AnyOutside(P::DecodeStreamStep(t, o))) break;
            } else {
                if (P::AnyOutside(P::DecodeStep(t, o))) break;
            }
        }
        KVZ_LOOP_END();
        st.i = static_cast<size_t>(t - st.text);
        st.out = static_cast<size_t>(o - st.dst);
    }
};

}  // namespace kvz::kernels
