// The decoder driver: every rule a caller can observe (what is passed over,
// where a "=" ends decoding, where checkpoints fall and what the sink is
// told). A template over a set's block primitives (codec/primitives.h),
// included by each set's source file and compiled there for its
// instruction set.
//
// The run goes from group to group. At each place where a group begins the
// driver meets the checkpoint, if one falls there, then hands the text up to
// the next place where one may fall (a multiple of 4096) to its bulk loops
// (the line and scan loops may go further, see Bulk), each in a file of its
// own over the run's state (codec/decode_state.h): clean text a step of
// blocks at a time (codec/decode_clean.h), text in lines of one shape a line
// at a time (codec/decode_lines.h), and text with characters outside the
// alphabet gathered block by block into a buffer of alphabet characters
// (codec/decode_scan.h). The loops stop at that bound, or before it where
// they cannot go on; one group decoded by the exact rules
// (codec/group_rules.h) then crosses whatever stopped them.
#pragma once

#include "codec/decode_clean.h"
#include "codec/decode_lines.h"
#include "codec/decode_scan.h"
#include "codec/decode_state.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
class Decoder {
public:
    Decoder(const DecodeArguments& a, const ProgressSink* sink) noexcept : st_(a, sink) {}

    size_t Run() noexcept {
        State& st = st_;
        st.run.Start();
        while (st.i < st.n) {
            // A group begins at i: the checkpoint if one falls here and the
            // loops have not met it, then the bulk loops up to the next
            // place where one may.
            st.meter.PassBefore(st.i);
            if (st.meter.Meet(st.i)) return 0;
            const size_t bound = st.meter.bound();
            if (bound - st.i >= kB) {
                Bulk(bound);
                if (st.stopped) return 0;
                if (st.i >= bound) continue;
            } else {
                // Clean text short of a block, up to the bound; where that
                // is the end, what is left by the rules, group by group.
                Clean::CleanTails(st, bound);
                if (st.i >= bound) continue;
                if (bound == st.n) {
                    st.out += rules::DecodeShortText(st.text + st.i, st.n - st.i, st.dst + st.out);
                    break;
                }
            }
            if (!rules::DecodeOneGroup(st.text, st.n, st.i, st.dst, st.out)) break;
        }
        st.run.Done();
        return st.out;
    }

private:
    using State = DecodeState<P, kStreaming>;
    using Clean = typename DecodeLoops<P, kStreaming>::CleanLoop;
    using Lines = typename DecodeLoops<P, kStreaming>::LineLoop;
    using Scan = typename DecodeLoops<P, kStreaming>::ScanLoop;
    static constexpr size_t kB = State::kB;

    // The bulk loops from i up to bound, in turn while they get on. They
    // stop at bound, or pass it only where they have seen that no group
    // begins there (the line loop) or have met the checkpoints on the way
    // themselves (the scan of text with characters outside the alphabet).
    void Bulk(size_t bound) noexcept {
        State& st = st_;
        for (;;) {
            const size_t cleanFrom = st.i;
            Clean::Clean(st, bound);
            if (bound - st.i < kB) return;
            // Clean text that ran into a line break, or a line break just
            // ahead: text in lines, perhaps.
            if (st.lines.failed < Lines::kLineShapeAttempts) {
                const auto shape = Lines::Lines(st, bound, cleanFrom);
                if (st.stopped) return;
                if (shape == Lines::LineShape::kFound) {
                    // The lines may have gone past the bound (where no
                    // group begins); the run takes the next one from there.
                    if (st.i >= bound || bound - st.i < kB) return;
                    continue;  // the line that did not fit may be clean up to the bound
                }
                if (shape == Lines::LineShape::kNone) ++st.lines.failed;
            }
            // An observed scan may go past the bound.
            if (!Scan::Scan(st, bound) || st.i >= bound) return;
        }
    }

    State st_;
};

// A whole decoding run over the primitives P: streaming stores for output
// far beyond the caches where P has them, with one fence at the end.
// Out of line, and the only caller of the decoder's runs, which it then
// holds inline: called from a few places, they would be compiled as
// functions of their own, and their loops measured slower so.
template <BlockPrimitives P>
[[gnu::noinline]] size_t DecodeRun(const DecodeArguments& a, const ProgressSink* sink) noexcept {
    if constexpr (StreamsDecoded<P>) {
        if (static_cast<size_t>(DecodedCapacity(static_cast<int32_t>(a.n))) >= kStreamingOutputBytes) {
            const size_t written = Decoder<P, true>(a, sink).Run();
            P::Fence();
            return written;
        }
    }
    return Decoder<P, false>(a, sink).Run();
}

}  // namespace kvz::kernels
