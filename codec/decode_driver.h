// The decoder driver: every rule a caller can observe (what is passed over,
// where a "=" ends decoding, where checkpoints fall and what the sink is
// told). A template over a set's block primitives (codec/primitives.h),
// included by each set's source file and compiled there for its
// instruction set.
//
// The run goes from group to group. At each place where a group begins the
// driver meets the checkpoint, if one falls there, then hands the text up to
// the next place where one may fall (a multiple of 4096) to its bulk loops
// (the line and scan loops may go further, see Bulk):
// clean text a block at a time, text in lines of one shape a line at a time,
// and text with characters outside the alphabet gathered block by block
// into a buffer of alphabet characters. The loops stop at that bound, or
// before it where they cannot go on; one group decoded by the exact rules
// (codec/group_rules.h) then crosses whatever stopped them.
#pragma once

#include "codec/driver_support.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
class Decoder {
public:
    Decoder(const DecodeArguments& a, const ProgressSink* sink) noexcept
        : text_(a.text),
          n_(a.n),
          dst_(a.destination),
          capacity_(static_cast<size_t>(DecodedCapacity(static_cast<int32_t>(a.n)))),
          run_(sink),
          meter_(a.n, run_) {}

    size_t Run() noexcept {
        run_.Start();
        while (i_ < n_) {
            // A group begins at i_: the checkpoint if one falls here and the
            // loops have not met it, then the bulk loops up to the next
            // place where one may.
            meter_.PassBefore(i_);
            if (meter_.Meet(i_)) return 0;
            const size_t bound = meter_.bound();
            if (bound - i_ >= kB) {
                Bulk(bound);
                if (stopped_) return 0;
                if (i_ >= bound) continue;
            }
            if (!rules::DecodeOneGroup(text_, n_, i_, dst_, out_)) break;
        }
        run_.Done();
        return out_;
    }

private:
    static constexpr size_t kB = P::kDecodeChars;
    static constexpr size_t kOut = kB / 4 * 3;
    // How far ahead of its loads a run with streaming stores asks for the
    // text (0: not at all).
    static constexpr size_t kPrefetchInput = kStreaming ? kTuningOf<P>.streamPrefetchInput : 0;
    static constexpr typename P::Mask kFull =
        kB == 8 * sizeof(typename P::Mask) ? ~typename P::Mask{0} : (typename P::Mask{1} << kB) - 1;

    // Bits of a mask counted and found by builtins, which expand in the
    // set's own code (std::popcount and std::countr_zero are baseline
    // functions, called rather than inlined where the target differs); a
    // 64-bit mask in a 32-bit build is taken as two words, not handed to
    // the run-time library.
    using Mask = typename P::Mask;
    static constexpr bool kSplitMask = sizeof(Mask) > 4 && sizeof(void*) == 4;
    static size_t BitCount(Mask m) noexcept {
        if constexpr (sizeof(Mask) <= 4) {
            return static_cast<size_t>(__builtin_popcount(static_cast<uint32_t>(m)));
        } else if constexpr (kSplitMask) {
            return static_cast<size_t>(__builtin_popcount(static_cast<uint32_t>(m)) +
                                       __builtin_popcount(static_cast<uint32_t>(m >> 32)));
        } else {
            return static_cast<size_t>(__builtin_popcountll(m));
        }
    }
    // The lowest set bit of a mask that is not 0.
    static size_t LowestBit(Mask m) noexcept {
        if constexpr (sizeof(Mask) <= 4) {
            return static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(m)));
        } else if constexpr (kSplitMask) {
            const auto low = static_cast<uint32_t>(m);
            return low != 0 ? static_cast<size_t>(__builtin_ctz(low))
                            : 32 + static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(m >> 32)));
        } else {
            return static_cast<size_t>(__builtin_ctzll(m));
        }
    }

    // One block decoded and stored; what it held outside the alphabet.
    static typename P::Outside DecodeTo(const unsigned char* text, unsigned char* destination) noexcept {
        const auto d = P::DecodeBlock(text);
        P::StoreDecoded(destination, d);
        return P::OutsideOf(d);
    }

    // Room for a block's stores at out_ + offset.
    bool Room(size_t at) const noexcept { return at <= capacity_ && capacity_ - at >= P::kDecodeReach; }

    // The bulk loops from i_ up to bound, in turn while they get on. They
    // leave i_ where a group begins, or where decoding by the rules would
    // begin the same group at a place that is no multiple of 4096. They
    // stop at bound, or pass it only where they have seen that no group
    // begins there (the line loop) or have met the checkpoints on the way
    // themselves (the scan of text with characters outside the alphabet).
    void Bulk(size_t bound) noexcept {
        for (;;) {
            const size_t cleanFrom = i_;
            Clean(bound);
            if (bound - i_ < kB) return;
            // Clean text that ran into a line break, or a line break just
            // ahead: text in lines, perhaps.
            if (failedLineShapes_ < kLineShapeAttempts) {
                const LineShape shape = Lines(bound, cleanFrom);
                if (stopped_) return;
                if (shape == LineShape::kFound) {
                    // The lines may have gone past the bound (where no
                    // group begins); the run takes the next one from there.
                    if (i_ >= bound || bound - i_ < kB) return;
                    continue;  // the line that did not fit may be clean up to the bound
                }
                if (shape == LineShape::kNone) ++failedLineShapes_;
            }
            // An observed scan may go past the bound.
            if (!Scan(bound) || i_ >= bound) return;
        }
    }

    // Clean text: blocks all in the alphabet, two at a time with one test.
    void Clean(size_t bound) noexcept {
        const size_t from = i_;
        if constexpr (kStreaming || DecodesSteps<P>) CleanSteps(bound);
        size_t blocks = (bound - i_) / kB;
        if (!Room(out_)) return;
        if (const size_t fit = (capacity_ - out_ - P::kDecodeReach) / kOut + 1; fit < blocks) blocks = fit;
        const unsigned char* t = text_ + i_;
        unsigned char* o = dst_ + out_;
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
                break;
            }
            P::StoreDecoded(o, first);
            P::StoreDecoded(o + kOut, second);
        }
        if (blocks == 1) {
            const auto d = P::DecodeBlock(t);
            if (!P::AnyOutside(P::OutsideOf(d))) {
                P::StoreDecoded(o, d);
                t += kB;
                o += kOut;
            }
        }
        i_ = static_cast<size_t>(t - text_);
        out_ = static_cast<size_t>(o - dst_);
        // Clean up to the bound, fewer than a block before it: one block
        // that ends there, over characters already decoded.
        const size_t left = bound - i_;
        if (left > 0 && left < kB && left % 4 == 0 && i_ - from >= kB - left && P::AlphabetOf(P::ScanBlock(text_ + bound - kB)) == kFull) {
            const size_t at = out_ - (kB - left) / 4 * 3;
            if (Room(at)) {
                P::StoreDecoded(dst_ + at, P::DecodeBlock(text_ + bound - kB));
                i_ = bound;
                out_ += left / 4 * 3;
            }
        }
    }

    // Clean text a step of several blocks at a time, with streaming stores
    // to aligned output (or ordinary stores, where the set has such steps,
    // aligned where they can be); a few blocks with ordinary stores first
    // to align it. Kept out of line, like the line and scan loops, so that
    // the vector constants of each loop have the registers to themselves.
    [[gnu::noinline]] void CleanSteps(size_t bound) noexcept {
        for (size_t k = 0; k < 4 && reinterpret_cast<uintptr_t>(dst_ + out_) % kStreamAlignOf<P> != 0; ++k) {
            if (bound - i_ < kB || !Room(out_) || P::AnyOutside(DecodeTo(text_ + i_, dst_ + out_))) return;
            i_ += kB;
            out_ += kOut;
        }
        if (kStreaming && reinterpret_cast<uintptr_t>(dst_ + out_) % kStreamAlignOf<P> != 0) return;
        constexpr size_t kStepChars = kB * P::kDecodeStreamBlocks;
        constexpr size_t kStepOut = kOut * P::kDecodeStreamBlocks;
        size_t steps = (bound - i_) / kStepChars;
        if (const size_t fit = (capacity_ - out_) / kStepOut; fit < steps) steps = fit;
        const unsigned char* t = text_ + i_;
        unsigned char* o = dst_ + out_;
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
        i_ = static_cast<size_t>(t - text_);
        out_ = static_cast<size_t>(o - dst_);
    }

    // The first character at or after `from` outside the alphabet (wanted
    // false) or in it (wanted true); n_ when there is none.
    size_t NextOfKind(size_t from, bool wanted) const noexcept {
        for (; n_ - from >= kB; from += kB) {
            typename P::Mask m = P::AlphabetOf(P::ScanBlock(text_ + from));
            if (!wanted) m = static_cast<typename P::Mask>(~m & kFull);
            if (m != 0) return from + LowestBit(m);
        }
        for (; from < n_; ++from) {
            if (rules::IsAlphabet(text_[from]) == wanted) return from;
        }
        return n_;
    }

    // Whole groups of text[from, to), all in the alphabet, to dst_ + out_:
    // blocks, the last ending with the span (over characters from `known`
    // on, already decoded to the bytes just before out_), else group by
    // group.
    void DecodeCleanSpan(size_t known, size_t from, size_t to) noexcept {
        size_t j = from;
        size_t o = out_;
        for (; to - j >= kB && Room(o); j += kB, o += kOut) P::StoreDecoded(dst_ + o, P::DecodeBlock(text_ + j));
        if (j < to && to - known >= kB) {
            const size_t at = o - (kB - (to - j)) / 4 * 3;
            if (Room(at)) {
                P::StoreDecoded(dst_ + at, P::DecodeBlock(text_ + to - kB));
                o += (to - j) / 4 * 3;
                j = to;
            }
        }
        for (; j < to; j += 4, o += 3) rules::DecodeOneGroupIfPlain(text_ + j, dst_ + o);
        out_ = o;
    }

    // Text in lines: a body of alphabet characters that is a whole number
    // of groups and at least a block long, then a short gap of others (a
    // line break), again and again. Once the shape is known from the first
    // line, each line is decoded in place and checked afterwards: its
    // blocks and the gap's bytes against the first gap's. A line that does
    // not fit leaves its stores behind (inside the room; later output
    // overwrites them) and goes to the other loops. False when no shape
    // was found.
    static constexpr size_t kMaxGap = 16;
    // Texts that do not come in lines give up looking after this many tries.
    static constexpr int kLineShapeAttempts = 4;
    enum class LineShape { kFound, kNone, kPastBound };
    [[gnu::noinline]] LineShape Lines(size_t bound, size_t cleanFrom) noexcept {
        const size_t gapStart = NextOfKind(i_, false);
        if (((gapStart - i_) & 3) != 0) return LineShape::kNone;
        if (gapStart >= bound) return LineShape::kPastBound;
        size_t body = knownBody_;
        size_t gap = knownGap_;
        size_t bodyStart = gapStart + gap;
        // The shape found before, when the gap repeats: each line is checked
        // as it is decoded anyway.
        if (body == 0 || n_ - gapStart < gap + body || std::memcmp(text_ + gapStart, knownGapBytes_, gap) != 0 ||
            !rules::IsAlphabet(text_[bodyStart])) {
            bodyStart = NextOfKind(gapStart, true);
            gap = bodyStart - gapStart;
            if (gap > kMaxGap) return LineShape::kNone;
            if (bodyStart >= bound) return LineShape::kPastBound;
            for (size_t k = gapStart; k < bodyStart; ++k) {
                if (text_[k] == kBase64Pad) return LineShape::kNone;
            }
            body = NextOfKind(bodyStart, false) - bodyStart;
            if ((body & 3) != 0 || body < kB || bodyStart + body == n_) return LineShape::kNone;
            knownBody_ = body;
            knownGap_ = gap;
            std::memcpy(knownGapBytes_, text_ + gapStart, gap);
        }
        if (bodyStart >= bound) return LineShape::kPastBound;
        // The end of the line clean text ran into.
        DecodeCleanSpan(cleanFrom, i_, gapStart);
        i_ = gapStart;
        const bool usual = body == kUsualLineLength && gap == kUsualBreakLength;
        if (run_.observed()) {
            usual ? LineRun<kUsualLineLength, kUsualBreakLength, true>(bound, bodyStart, body, gap)
                  : LineRun<0, 0, true>(bound, bodyStart, body, gap);
        } else {
            usual ? LineRun<kUsualLineLength, kUsualBreakLength, false>(bound, bodyStart, body, gap)
                  : LineRun<0, 0, false>(bound, bodyStart, body, gap);
        }
        return LineShape::kFound;
    }

    // Lines of the known shape from s while each ends, gap and all, before
    // the bound, and there is room. kBody and kGap, when not 0, fix the
    // shape at compile time (for the usual 76-column lines with a two-byte
    // break), so that the loop unrolls and keeps fewer values in registers.
    // Compiled apart for plain and observed runs (kObserved), so that the
    // plain loop carries nothing of the checkpoints.
    template <size_t kBody, size_t kGap, bool kObserved>
    [[gnu::noinline]] void LineRun(size_t bound, size_t s, size_t bodyGiven, size_t gapGiven) noexcept {
        const size_t body = kBody != 0 ? kBody : bodyGiven;
        const size_t gap = kBody != 0 ? kGap : gapGiven;
        const size_t period = body + gap;
        const size_t bodyBytes = body / 4 * 3;
        const size_t lastBlock = body - kB;
        const size_t lastOut = bodyBytes - kOut;
        unsigned char gapBytes[kMaxGap];
        std::memcpy(gapBytes, text_ + s - gap, gap);
        // s, the start of a body after a gap, is passed to the loops below
        // only while it lies before the bound: between the gap's start
        // (where the group begins) and s no multiple of 4096 is passed.
        if (s >= bound) return;
        i_ = s;
        // One line of the known shape at `line`, decoded to o and checked
        // afterwards: its blocks all in the alphabet, its gap the first's.
        const auto fits = [&](const unsigned char* line, unsigned char* o) [[gnu::always_inline]] {
            if constexpr (kPrefetchInput > 0 && sizeof(void*) == 8) {
                __builtin_prefetch(line + kPrefetchInput, 0, 3);
                __builtin_prefetch(line + kPrefetchInput + 64, 0, 3);
            }
            typename P::Outside outside;
            if constexpr (kBody != 0) {
                // The shape is fixed: every block of the line is loaded
                // before any is stored.
                constexpr size_t kWhole = kBody / kB;
                constexpr size_t kBlocks = kWhole + (kBody % kB != 0 ? 1 : 0);
                typename P::Decoded d[kBlocks];
                for (size_t k = 0; k < kWhole; ++k) d[k] = P::DecodeBlock(line + k * kB);
                if constexpr (kBlocks > kWhole) d[kWhole] = P::DecodeBlock(line + lastBlock);
                outside = P::OutsideOf(d[0]);
                for (size_t k = 1; k < kBlocks; ++k) outside = P::Combine(outside, P::OutsideOf(d[k]));
                for (size_t k = 0; k < kWhole; ++k) P::StoreDecoded(o + k * kOut, d[k]);
                if constexpr (kBlocks > kWhole) P::StoreDecoded(o + lastOut, d[kWhole]);
            } else {
                outside = DecodeTo(line, o);
                for (size_t k = kB; k + kB <= body; k += kB) outside = P::Combine(outside, DecodeTo(line + k, o + k / 4 * 3));
                // The block that ends with the body goes last, so that its
                // bytes win over the spare bytes of the one before.
                if (body % kB != 0) outside = P::Combine(outside, DecodeTo(line + lastBlock, o + lastOut));
            }
            return !P::AnyOutside(outside) && std::memcmp(line + body, gapBytes, gap) == 0;
        };
        // Room for the stores of one more line at o.
        const auto roomFor = [&](const unsigned char* o) {
            return capacity_ - static_cast<size_t>(o - dst_) >= lastOut + P::kDecodeReach;
        };
        const unsigned char* line = text_ + s;
        unsigned char* o = dst_ + out_;
        for (;;) {
            // A multiple of 4096 where no group begins is no bound for lines
            // that are checked before it is passed: one inside a gap, at a
            // body's start, or between the groups of a body. The lines go on
            // to the first where a group would begin.
            size_t place = meter_.next();
            for (; place != CheckpointMeter::kNone; place = meter_.After(place)) {
                const size_t offset = (place - s) % period;
                if (offset != 0 && offset <= body && offset % 4 == 0) break;
            }
            const size_t at = static_cast<size_t>(line - text_);
            const size_t limit = place < n_ ? place : n_;
            size_t lines = limit - at > period ? (limit - at - 1) / period : 0;
            if (!roomFor(o)) break;
            if (const size_t fit = (capacity_ - static_cast<size_t>(o - dst_) - lastOut - P::kDecodeReach) / bodyBytes + 1;
                fit < lines) {
                lines = fit;
            }
            if constexpr (kBody != 0 && DecodesHalves<P>) TwoLinesAtATime<kBody>(line, o, lines, period, gapBytes, gap);
            for (; lines > 0; --lines, line += period, o += bodyBytes) {
                if (!fits(line, o)) break;
            }
            if constexpr (!kObserved) break;
            // An observed run meets the checkpoint at `limit` here, inside
            // the next line, once that line has been decoded and has the
            // shape (so that a group does begin there), and goes on: handing
            // each checkpoint back to the run's loop would cost the set-up of
            // the lines anew at every one. Nothing is seen of the output
            // before the run ends, and a stop discards it.
            const size_t next = static_cast<size_t>(line - text_);
            if (lines != 0 || place == CheckpointMeter::kNone || limit - next > period || n_ - next < period ||
                !roomFor(o) || !fits(line, o)) {
                break;
            }
            line += period;
            o += bodyBytes;
            // The places before it lie inside lines of the shape.
            meter_.PassBefore(limit);
            if (meter_.Meet(limit)) {
                stopped_ = true;
                return;
            }
        }
        i_ = static_cast<size_t>(line - text_);
        out_ = static_cast<size_t>(o - dst_);
        // A body start where a multiple of 4096 falls is no checkpoint: the
        // group began at the gap before it.
        if (CheckpointMeter::IsPlace(i_) && i_ != s) meter_.PassBefore(i_ + 1);
    }

    // Lines of a fixed body length that ends a little past a whole block,
    // two at a time, the ends of both in one block. Moves line, o and lines
    // past the pairs decoded.
    template <size_t kBody>
    static void TwoLinesAtATime(const unsigned char*& line, unsigned char*& o, size_t& lines, size_t period,
                                const unsigned char* gapBytes, size_t gap) noexcept {
        constexpr size_t body = kBody;
        constexpr size_t bodyBytes = kBody / 4 * 3;
        if constexpr (kBody % kB != 0 && kBody % kB <= kB / 2 && P::kDecodeHalfReach <= P::kDecodeReach - kOut / 2) {
            // Two lines at a time, the ends of both in one block.
            constexpr size_t kWhole = kBody / kB;
            constexpr size_t kEnd = kBody - kB / 2;           // where a line's last half block begins
            constexpr size_t kEndOut = kBody / 4 * 3 - kOut / 2;  // and where its bytes go
            for (; lines >= 2; lines -= 2, line += 2 * period, o += 2 * bodyBytes) {
                const unsigned char* second = line + period;
                if constexpr (kPrefetchInput > 0 && sizeof(void*) == 8) {
                    __builtin_prefetch(line + kPrefetchInput, 0, 3);
                    __builtin_prefetch(line + kPrefetchInput + 64, 0, 3);
                    __builtin_prefetch(line + kPrefetchInput + 128, 0, 3);
                }
                typename P::Decoded d[2 * kWhole];
                for (size_t k = 0; k < kWhole; ++k) d[k] = P::DecodeBlock(line + k * kB);
                for (size_t k = 0; k < kWhole; ++k) d[kWhole + k] = P::DecodeBlock(second + k * kB);
                const auto ends = P::DecodeHalves(line + kEnd, second + kEnd);
                auto outside = P::OutsideOf(ends);
                for (size_t k = 0; k < 2 * kWhole; ++k) outside = P::Combine(outside, P::OutsideOf(d[k]));
                // In this order: each store's spare bytes are overwritten by
                // the next one's.
                for (size_t k = 0; k < kWhole; ++k) P::StoreDecoded(o + k * kOut, d[k]);
                P::template StoreDecodedHalf<0>(o + kEndOut, ends);
                for (size_t k = 0; k < kWhole; ++k) P::StoreDecoded(o + bodyBytes + k * kOut, d[kWhole + k]);
                P::template StoreDecodedHalf<1>(o + bodyBytes + kEndOut, ends);
                // Either line without the shape: the single lines below take
                // the first one again and stop where the shape ends.
                if (P::AnyOutside(outside) || std::memcmp(line + body, gapBytes, gap) != 0 ||
                    std::memcmp(second + body, gapBytes, gap) != 0) {
                    break;
                }
            }
        }
    }

    // Text with characters outside the alphabet: the alphabet characters of
    // each block are gathered into a buffer, decoded a buffer at a time.
    // Goes on while something is gathered; true when it stopped with
    // nothing gathered and another block to look at (clean text may
    // follow), having got on. Compiled apart for plain and observed runs,
    // so that the plain loop carries no checkpoint bookkeeping and keeps
    // its counts in registers.
    static constexpr size_t kFlush = kTuningOf<P>.decodePackedFlush;
    bool Scan(size_t bound) noexcept { return run_.observed() ? ScanTo<true>(n_) : ScanTo<false>(bound); }

    // An observed run scans on past the bound: where the blocks pass a
    // multiple of 4096, the count of alphabet characters gathered tells
    // whether a group begins there, and the meter meets it or passes it.

    template <bool kObserved>
    [[gnu::noinline]] bool ScanTo(const size_t limit) noexcept {
        alignas(64) unsigned char packed[kFlush + 4 * kB];
        // Locals rather than members in the loop: a store of unsigned char
        // may alias any member, which would then be read again after it.
        const unsigned char* const text = text_;
        const size_t start = i_;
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
                const size_t place = meter_.next();
                const unsigned char* const quiet =
                    place != CheckpointMeter::kNone && place - 1 < limit ? text + place - 1 : end;
                do {
                    step = GatherStep<2, false>(at, quiet, packed, pending);
                } while (step == StepEnd::kGoOn);
                if (step == StepEnd::kShort && quiet != end) {
                    step = GatherStep<2, true>(at, end, packed, pending);
                    if (step == StepEnd::kGoOn) continue;
                }
            } else {
                do {
                    step = GatherStep<2, false>(at, end, packed, pending);
                } while (step == StepEnd::kGoOn);
            }
            if (step == StepEnd::kShort) {
                step = GatherStep<1, kObserved>(at, end, packed, pending);
                if (step == StepEnd::kShort) step = StepEnd::kEnd;
            }
            if (step == StepEnd::kGoOn) continue;
            if (step == StepEnd::kStopped) return Stop();
            open = step == StepEnd::kOpen;
            break;
        }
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
                    if (meter_.next() <= p && !Pass(limit - kB, m0, 0, p, pending)) {
                        return Stop();
                    }
                }
            }
        }
        out_ = DecodeGathered(packed, pending, out_);
        i_ = rules::EndOfDecodedGroups(text, start, p, pending % 4);
        return open && i_ > start && limit - p >= kB;
    }

    // How a step of the scan ended: gathered, go on; too few blocks left or
    // a "=" among them; none left to gather; nothing gathered (clean
    // text may follow); a checkpoint stopped the run.
    enum class StepEnd { kGoOn, kShort, kEnd, kOpen, kStopped };

    // One step: the alphabet characters of kBlocks blocks at `at`
    // appended to the `pending` gathered at packed, flushed when there are
    // enough, and the checkpoints passed on the way.
    template <size_t kBlocks, bool kObserved>
    [[gnu::always_inline]] StepEnd GatherStep(const unsigned char*& at, const unsigned char* end, unsigned char* packed,
                                              size_t& pending) noexcept {
        if (end - at < static_cast<ptrdiff_t>(kBlocks * kB)) return StepEnd::kShort;
        const auto s0 = P::ScanBlock(at);
        Mask m0;
        Mask m1 = 0;
        if constexpr (kBlocks == 1) {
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
        if (pending >= kFlush) pending = Flush(packed, pending);
        if constexpr (kObserved) {
            const size_t p = static_cast<size_t>(at - text_);
            if (meter_.next() <= p && !Pass(p - kBlocks * kB, m0, m1, p, pending)) {
                return StepEnd::kStopped;
            }
        }
        return pending == 0 ? StepEnd::kOpen : StepEnd::kGoOn;
    }

    bool Stop() noexcept {
        stopped_ = true;
        return false;
    }

    // Alphabet characters of a block from q (mask m) at or after `at`.
    static size_t CountFrom(size_t q, Mask m, size_t at) noexcept {
        if (at <= q) return BitCount(m);
        if (at - q < kB) return BitCount(static_cast<Mask>(m >> (at - q)));
        return 0;
    }

    // The places up to p that the blocks from q (masks m0, then m1) went
    // over, pending characters gathered in all: met where a group begins,
    // passed elsewhere. False when the run must stop.
    [[gnu::noinline]] bool Pass(size_t q, Mask m0, Mask m1, size_t p, size_t pending) noexcept {
        while (meter_.next() <= p) {
            const size_t at = meter_.next();
            const size_t after = CountFrom(q, m0, at) + CountFrom(q + kB, m1, at);
            if (!rules::IsAlphabet(text_[at - 1]) || ((pending - after) & 3) != 0) {
                meter_.Pass();
            } else if (meter_.Meet(at)) {
                return false;
            }
        }
        return true;
    }

    // The gathered characters decoded to dst_ + out: blocks while there is
    // room, the last whole groups as one more block where there is, then
    // group by group. Returns the new output count.
    size_t DecodeGathered(unsigned char* packed, size_t pending, size_t out) const noexcept {
        unsigned char* const dst = dst_;
        size_t done = 0;
        for (; pending - done >= kB && Room(out); done += kB, out += kOut) {
            P::StoreDecoded(dst + out, P::DecodeBlock(packed + done));
        }
        // The characters past the last whole groups are cleared first, so
        // that nothing is read that was never written, and their bytes land
        // past the count.
        if (const size_t last = (pending - done) / 4 * 4; last >= 8 && Room(out)) {
            std::memset(packed + pending, 0, done + kB - pending);
            P::StoreDecoded(dst + out, P::DecodeBlock(packed + done));
            done += last;
            out += last / 4 * 3;
        }
        for (; pending - done >= 4; done += 4, out += 3) rules::DecodeOneGroupIfPlain(packed + done, dst + out);
        return out;
    }

    // Decodes the gathered characters a block at a time to dst_ + out_
    // and moves the rest (fewer than a block) to the front; returns their
    // count. Out of line: the scan's loop needs its registers.
    [[gnu::noinline]] size_t Flush(unsigned char* packed, size_t pending) noexcept {
        unsigned char* const dst = dst_;
        size_t out = out_;
        const size_t blocks = pending / kB;
        // Blocks whose stores fit the room, then group by group.
        size_t fast = 0;
        if (Room(out)) fast = (capacity_ - out - P::kDecodeReach) / kOut + 1;
        if (fast > blocks) fast = blocks;
        for (size_t k = 0; k < fast; ++k, out += kOut) P::StoreDecoded(dst + out, P::DecodeBlock(packed + k * kB));
        for (size_t k = fast; k < blocks; ++k) {
            for (size_t j = 0; j < kB; j += 4, out += 3) rules::DecodeOneGroupIfPlain(packed + k * kB + j, dst + out);
        }
        const size_t done = blocks * kB;
        std::memcpy(packed, packed + done, kB);
        out_ = out;
        return pending - done;
    }

    const unsigned char* const text_;
    const size_t n_;
    unsigned char* const dst_;
    const size_t capacity_;
    const ObservedRun run_;
    // The checkpoints: the run's loop, the line loop and the scan meet
    // them here, each place once.
    CheckpointMeter meter_;
    size_t i_ = 0;
    size_t out_ = 0;
    int failedLineShapes_ = 0;
    bool stopped_ = false;  // a checkpoint met inside the bulk loops stopped the run
    // The last line shape found: body and gap lengths, the gap's bytes.
    size_t knownBody_ = 0;
    size_t knownGap_ = 0;
    unsigned char knownGapBytes_[kMaxGap] = {};
};

// A whole decoding run over the primitives P: streaming stores for output
// far beyond the caches where P has them, with one fence at the end.
template <BlockPrimitives P>
size_t DecodeRun(const DecodeArguments& a, const ProgressSink* sink) noexcept {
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
