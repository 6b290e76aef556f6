// The decoder's loop for text with characters outside the alphabet: the
// alphabet characters of each block gathered into a buffer in the first-level
// cache, decoded a buffer at a time. Part of the decoder driver
// (codec/decode_driver.h), over its state (codec/decode_state.h).
#pragma once

#include "codec/decode_state.h"
#include "codec/loop_marks.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
struct DecodeLoops<P, kStreaming>::ScanLoop {
    // Text with characters outside the alphabet: the alphabet characters of
    // each block are gathered into a buffer, decoded a buffer at a time.
    // Goes on while something is gathered; true when it stopped with
    // nothing gathered and another block to look at (clean text may
    // follow), having got on. Compiled apart for plain and observed runs,
    // so that the plain loop carries no checkpoint bookkeeping and keeps
    // its counts in registers.
    static constexpr size_t kFlush = kTuningOf<P>.decodePackedFlush;
    static bool Scan(State& st, size_t bound) noexcept {
        return st.run.observed() ? ScanTo<true>(st, st.n) : ScanTo<false>(st, bound);
    }

    // An observed run scans on past the bound: where the blocks pass a
    // multiple of 4096, the count of alphabet characters gathered tells
    // whether a group begins there, and the meter meets it or passes it.

    template <bool kObserved>
    [[gnu::noinline]] static bool ScanTo(State& st, const size_t limit) noexcept {
        alignas(64) unsigned char packed[kFlush + 4 * kB];
        // Locals rather than members in the loop: a store of unsigned char
        // may alias any member, which would then be read again after it.
        const unsigned char* const text = st.text;
        const size_t start = st.i;
        size_t pending = 0;
        bool open = false;  // stopped with nothing gathered
        // Two blocks a step while they are there and hold no "=", then one.
        // The pointer is walked against the end (a 32-bit build has few
        // registers), and each step's loop is a tight one of its own.
        const unsigned char* at = text + start;
        const unsigned char* const end = text + limit;
        for (;;) {
            StepEnd step;
            if constexpr (kObserved) {
                // The steps that end before the next place run as in a plain
                // run; the one that reaches it looks at the place.
                const size_t place = st.meter.next();
                const unsigned char* const quiet =
                    place != CheckpointMeter::kNone && place - 1 < limit ? text + place - 1 : end;
                do {
                    step = GatherStep<2, false>(st, at, quiet, packed, pending);
                } while (step == StepEnd::kGoOn);
                if (step == StepEnd::kShort && quiet != end) {
                    step = GatherStep<2, true>(st, at, end, packed, pending);
                    if (step == StepEnd::kGoOn) continue;
                }
            } else {
                KVZ_LOOP_BEGIN("decode-scan step=%c0 streaming=%c1", 2 * kB, kStreaming);
                do {
                    step = GatherStep<2, false>(st, at, end, packed, pending);
                } while (step == StepEnd::kGoOn);
            }
            if (step == StepEnd::kShort) {
                step = GatherStep<1, kObserved>(st, at, end, packed, pending);
                if (step == StepEnd::kShort) step = StepEnd::kEnd;
            }
            if (step == StepEnd::kGoOn) continue;
            if (step == StepEnd::kStopped) return Stop(st);
            open = step == StepEnd::kOpen;
            break;
        }
        KVZ_LOOP_END();
        size_t p = static_cast<size_t>(at - text);
        // Fewer than a block before the limit: one block that ends there,
        // keeping only the characters not yet seen.
        if (!open && limit > p && limit - p < kB && p > start && p - start >= kB - (limit - p)) {
            const auto s0 = P::ScanBlock(text + limit - kB);
            if (!P::HasPad(s0)) {
                const auto fresh = static_cast<Mask>(kFull << (kB - (limit - p)) & kFull);
                const auto m0 = static_cast<Mask>(P::AlphabetOf(s0) & fresh);
                pending += P::Compact(s0, m0, packed + pending);
                p = limit;
                if constexpr (kObserved) {
                    if (st.meter.next() <= p && !Pass(st, limit - kB, m0, 0, p, pending)) {
                        return Stop(st);
                    }
                }
            }
        }
        st.out = DecodeGathered(st, packed, pending, st.out);
        st.i = rules::EndOfDecodedGroups(text, start, p, pending % 4);
        return open && st.i > start && limit - p >= kB;
    }

    // How a step of the scan ended: gathered, go on; too few blocks left or
    // a "=" among them; none left to gather; nothing gathered (clean
    // text may follow); a checkpoint stopped the run.
    enum class StepEnd { kGoOn, kShort, kEnd, kOpen, kStopped };

    // One step: the alphabet characters of kBlocks blocks at `at`
    // appended to the `pending` gathered at packed, flushed when there are
    // enough, and the checkpoints passed on the way.
    template <size_t kBlocks, bool kObserved>
    [[gnu::always_inline]] static StepEnd GatherStep(State& st, const unsigned char*& at, const unsigned char* end,
                                                     unsigned char* packed, size_t& pending) noexcept {
        if (end - at < static_cast<ptrdiff_t>(kBlocks * kB)) return StepEnd::kShort;
        const auto s0 = P::ScanBlock(at);
        Mask m0;
        Mask m1 = 0;
        if constexpr (CompactsAlphabet<P> && !kObserved) {
            // No masks as integers where no checkpoint needs them.
            m0 = 0;
            if constexpr (kBlocks == 1) {
                if (P::HasPad(s0)) return StepEnd::kEnd;
                pending += P::CompactAlphabet(s0, packed + pending);
            } else {
                const auto s1 = P::ScanBlock(at + kB);
                if ((static_cast<int>(P::HasPad(s0)) | static_cast<int>(P::HasPad(s1))) != 0) return StepEnd::kShort;
                pending += P::CompactAlphabet(s0, packed + pending);
                pending += P::CompactAlphabet(s1, packed + pending);
            }
        } else if constexpr (kBlocks == 1) {
            if (P::HasPad(s0)) return StepEnd::kEnd;
            m0 = P::AlphabetOf(s0);
            pending += P::Compact(s0, m0, packed + pending);
        } else {
            const auto s1 = P::ScanBlock(at + kB);
            if ((static_cast<int>(P::HasPad(s0)) | static_cast<int>(P::HasPad(s1))) != 0) return StepEnd::kShort;
            m0 = P::AlphabetOf(s0);
            m1 = P::AlphabetOf(s1);
            pending += P::Compact(s0, m0, packed + pending);
            pending += P::Compact(s1, m1, packed + pending);
        }
        at += kBlocks * kB;
        if (pending >= kFlush) pending = Flush(st, packed, pending);
        if constexpr (kObserved) {
            const size_t p = static_cast<size_t>(at - st.text);
            if (st.meter.next() <= p && !Pass(st, p - kBlocks * kB, m0, m1, p, pending)) {
                return StepEnd::kStopped;
            }
        }
        return pending == 0 ? StepEnd::kOpen : StepEnd::kGoOn;
    }

    static bool Stop(State& st) noexcept {
        st.stopped = true;
        return false;
    }

    // Alphabet characters of a block from q (mask m) at or after `at`.
    static size_t CountFrom(size_t q, Mask m, size_t at) noexcept {
        if (at <= q) return State::BitCount(m);
        if (at - q < kB) return State::BitCount(static_cast<Mask>(m >> (at - q)));
        return 0;
    }

    // The places up to p that the blocks from q (masks m0, then m1) went
    // over, pending characters gathered in all: met where a group begins,
    // passed elsewhere. False when the run must stop.
    [[gnu::noinline]] static bool Pass(State& st, size_t q, Mask m0, Mask m1, size_t p, size_t pending) noexcept {
        while (st.meter.next() <= p) {
            const size_t at = st.meter.next();
            const size_t after = CountFrom(q, m0, at) + CountFrom(q + kB, m1, at);
            if (!rules::IsAlphabet(st.text[at - 1]) || ((pending - after) & 3) != 0) {
                st.meter.Pass();
            } else if (st.meter.Meet(at)) {
                return false;
            }
        }
        return true;
    }

    // The gathered characters decoded to st.dst + out: blocks while there is
    // room, the last whole groups as one more block where there is, then
    // group by group. Returns the new output count.
    static size_t DecodeGathered(State& st, unsigned char* packed, size_t pending, size_t out) noexcept {
        unsigned char* const dst = st.dst;
        size_t done = 0;
        for (; pending - done >= kB && st.Room(out); done += kB, out += kOut) {
            P::StoreDecoded(dst + out, P::DecodeBlock(packed + done));
        }
        // The characters past the last whole groups are cleared first, so
        // that nothing is read that was never written, and their bytes land
        // past the count.
        if (const size_t last = (pending - done) / 4 * 4; last >= 8 && st.Room(out)) {
            std::memset(packed + pending, 0, done + kB - pending);
            P::StoreDecoded(dst + out, P::DecodeBlock(packed + done));
            done += last;
            out += last / 4 * 3;
        }
        for (; pending - done >= 4; done += 4, out += 3) rules::DecodeOneGroupIfPlain(packed + done, dst + out);
        return out;
    }

    // Decodes the gathered characters a block at a time to st.dst + st.out
    // and moves the rest (fewer than a block) to the front; returns their
    // count. Out of line: the scan's loop needs its registers.
    [[gnu::noinline]] static size_t Flush(State& st, unsigned char* packed, size_t pending) noexcept {
        unsigned char* const dst = st.dst;
        size_t out = st.out;
        const size_t blocks = pending / kB;
        // Blocks whose stores fit the room, then group by group.
        size_t fast = 0;
        if (st.Room(out)) fast = (st.capacity - out - P::kDecodeReach) / kOut + 1;
        if (fast > blocks) fast = blocks;
        KVZ_LOOP_BEGIN("decode-flush step=%c0 streaming=%c1", kB, kStreaming);
        for (size_t k = 0; k < fast; ++k, out += kOut) P::StoreDecoded(dst + out, P::DecodeBlock(packed + k * kB));
        KVZ_LOOP_END();
        for (size_t k = fast; k < blocks; ++k) {
            for (size_t j = 0; j < kB; j += 4, out += 3) rules::DecodeOneGroupIfPlain(packed + k * kB + j, dst + out);
        }
        const size_t done = blocks * kB;
        std::memcpy(packed, packed + done, kB);
        st.out = out;
        return pending - done;
    }
};

}  // namespace kvz::kernels
