// The encoder driver: groups, the last partial group with its "=", line
// breaks after any position with any break string, checkpoints and stops.
// A template over a set's block primitives (codec/primitives.h), included by
// each set's source file and compiled there for its instruction set; the
// primitives only ever see whole blocks of plain groups.
#pragma once

#include "codec/driver_support.h"

namespace kvz::kernels {

// Optional tuning of a set (absent: 0, nothing done): how far ahead of its
// stores an encoding run without breaks asks for the output's lines, and
// how far ahead of its loads a run with streaming stores asks for the input
// (the hardware prefetchers stop at every 4 KiB page).
template <typename P>
constexpr size_t EncodePrefetchOutput() {
    if constexpr (requires { P::kEncodePrefetchOutput; }) return P::kEncodePrefetchOutput;
    return 0;
}
template <typename P>
constexpr size_t StreamPrefetchInput() {
    if constexpr (requires { P::kStreamPrefetchInput; }) return P::kStreamPrefetchInput;
    return 0;
}

template <BlockPrimitives P, bool kStreaming>
class Encoder {
public:
    Encoder(const EncodeArguments& a, const ProgressSink* sink) noexcept : a_(a), run_(sink) {
        if (a.lineGroups > 0) {
            lineGroups_ = a.lineGroups;
            blockBreak_ = a.b <= kBreakBlock;
            if (blockBreak_) std::memcpy(breakBlock_, a.breakBytes, a.b);
        }
    }

    size_t Run() noexcept {
        run_.Start();
        const size_t whole = a_.n / 3;
        unsigned char* out = a_.destination;
        // Encoder groups begin at 0, 3, 6, ...; index 3g is a multiple of
        // 4096 exactly when g is, so checkpoints fall every 4096 groups.
        for (size_t g = 0; g < whole;) {
            if (run_.observed() && run_.Checkpoint(3 * g, a_.n)) return 0;
            const size_t next = run_.observed() && whole - g > kCheckpointSpan ? g + kCheckpointSpan : whole;
            out = Emit(g, next, out);
            g = next;
        }
        if (const size_t rest = a_.n - whole * 3; rest > 0) {
            if (run_.observed() && whole % kCheckpointSpan == 0 && run_.Checkpoint(3 * whole, a_.n)) return 0;
            rules::EncodePartialGroup(a_.source + whole * 3, rest, out);
            out = AfterGroups(1, out + 4);
        }
        run_.Done();
        return static_cast<size_t>(out - a_.destination);
    }

private:
    static constexpr size_t kG = P::kEncodeGroups;
    static constexpr size_t kBreakBlock = 32;  // breaks up to this long are copied as one fixed-size block
    static constexpr size_t kNoBreaks = ~size_t{0};

    // The line rule: count the groups just written and write the break
    // after every full line.
    unsigned char* AfterGroups(size_t count, unsigned char* out) noexcept {
        column_ += count;
        if (column_ != lineGroups_) return out;
        column_ = 0;
        // While more output follows, the fixed-size copy may spill into the
        // space the next line overwrites, never past the end.
        if (blockBreak_ && static_cast<size_t>(a_.destination + a_.length - out) >= kBreakBlock) {
            std::memcpy(out, breakBlock_, kBreakBlock);
        } else {
            std::memcpy(out, a_.breakBytes, a_.b);
        }
        return out + a_.b;
    }

    // Groups [from, to) of the source, with their breaks.
    unsigned char* Emit(size_t from, size_t to, unsigned char* out) noexcept {
        if (lineGroups_ == kNoBreaks) return Groups<kStreaming>(from, to, out);
        while (from < to) {
            if (column_ == 0 && to - from >= lineGroups_ && lineGroups_ * 4 <= kShortLine) {
                const size_t lines = ShortLines(from, (to - from) / lineGroups_, out);
                from += lines * lineGroups_;
                continue;
            }
            const size_t take = lineGroups_ - column_ < to - from ? lineGroups_ - column_ : to - from;
            out = Groups<false>(from, from + take, out);
            from += take;
            out = AfterGroups(take, out);
        }
        return out;
    }

    // Lines of at most kShortLine characters: a few hundred groups at a
    // time are encoded into a local block, then copied out line by line in
    // fixed-size pieces while more output follows. Returns the lines done
    // (at least one), moving out past them.
    static constexpr size_t kShortLine = 32;
    static constexpr size_t kBlockGroups = 512;
    size_t ShortLines(size_t from, size_t lines, unsigned char*& out) noexcept {
        const size_t perBlock = kBlockGroups / lineGroups_;
        if (lines > perBlock) lines = perBlock;
        alignas(64) unsigned char block[kBlockGroups * 4 + kShortLine];
        Groups<false>(from, from + lines * lineGroups_, block);
        const size_t lineChars = lineGroups_ * 4;
        const unsigned char* chars = block;
        const unsigned char* const end = a_.destination + a_.length;
        for (size_t k = 0; k < lines; ++k, chars += lineChars) {
            if (static_cast<size_t>(end - out) >= kShortLine) {
                if (lineChars <= 16) {
                    std::memcpy(out, chars, 16);
                } else {
                    std::memcpy(out, chars, kShortLine);
                }
            } else {
                std::memcpy(out, chars, lineChars);
            }
            out = AfterGroups(lineGroups_, out + lineChars);
        }
        return lines;
    }

    // Whole groups [from, to) of the source to out, no breaks: blocks where
    // every byte their loads reach lies within the source, single groups
    // elsewhere. The last block of a span may overlap the one before it
    // (both write the same characters there).
    template <bool kStream>
    unsigned char* Groups(size_t from, size_t to, unsigned char* out) noexcept {
        const unsigned char* const src = a_.source;
        size_t g = from;
        // Blocks may begin at groups [firstBlock, lastBlock].
        constexpr size_t firstBlock = (P::kEncodeReadBefore + 2) / 3;
        const size_t reach = 3 * kG + P::kEncodeReadAfter;
        if (a_.n < reach + 3 * firstBlock || to - from < kG) return Singles(g, to, out);
        const size_t lastBlock = (a_.n - P::kEncodeReadAfter) / 3 - kG;
        for (; g < firstBlock && g < to; ++g, out += 4) EncodeOneGroup(src + 3 * g, out);
        if constexpr (kStream) {
            const auto address = reinterpret_cast<uintptr_t>(out);
            if (address % 4 != 0) return Groups<false>(g, to, out);
            while (g < to && reinterpret_cast<uintptr_t>(out) % P::kStreamAlign != 0) {
                EncodeOneGroup(src + 3 * g, out);
                ++g;
                out += 4;
            }
        }
        size_t blocks = 0;
        if (to - g >= kG && g <= lastBlock) {
            blocks = (to - g) / kG;
            if (const size_t fit = (lastBlock - g) / kG + 1; fit < blocks) blocks = fit;
        }
        const unsigned char* s = src + 3 * g;
        for (; blocks >= 2; blocks -= 2, s += 6 * kG, out += 8 * kG) {
            if constexpr (kStream && StreamPrefetchInput<P>() > 0) __builtin_prefetch(s + StreamPrefetchInput<P>(), 0, 3);
            if constexpr (!kStream && EncodePrefetchOutput<P>() > 0) __builtin_prefetch(out + EncodePrefetchOutput<P>(), 1);
            P::template EncodeBlock<kStream>(s, out);
            P::template EncodeBlock<kStream>(s + 3 * kG, out + 4 * kG);
        }
        if (blocks == 1) {
            P::template EncodeBlock<kStream>(s, out);
            s += 3 * kG;
            out += 4 * kG;
        }
        g = static_cast<size_t>(s - src) / 3;
        if (g == to) return out;
        // The rest, fewer than a block: a block that ends with the span
        // where its loads fit, else one group at a time.
        if (!kStream && to - from >= kG && to - kG >= firstBlock && to - kG <= lastBlock) {
            P::template EncodeBlock<false>(src + 3 * (to - kG), out - 4 * (g - (to - kG)));
            return out + 4 * (to - g);
        }
        return Singles(g, to, out);
    }

    unsigned char* Singles(size_t g, size_t to, unsigned char* out) noexcept {
        for (; g < to; ++g, out += 4) EncodeOneGroup(a_.source + 3 * g, out);
        return out;
    }

    const EncodeArguments& a_;
    const ObservedRun run_;
    size_t lineGroups_ = kNoBreaks;
    size_t column_ = 0;
    bool blockBreak_ = false;
    unsigned char breakBlock_[kBreakBlock] = {};
};

// A whole encoding run over the primitives P: streaming stores for output
// far beyond the caches where P has them, with one fence at the end.
template <BlockPrimitives P>
size_t EncodeRun(const EncodeArguments& a, const ProgressSink* sink) noexcept {
    if constexpr (P::kStreamAlign != 0) {
        if (a.length >= kStreamingOutputBytes && a.lineGroups == 0) {
            const size_t written = Encoder<P, true>(a, sink).Run();
            // Streaming stores are weakly ordered: make them visible before
            // anything the caller does next (it may hand the text to
            // another thread).
            P::Fence();
            return written;
        }
    }
    return Encoder<P, false>(a, sink).Run();
}

}  // namespace kvz::kernels
