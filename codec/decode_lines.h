// The decoder's loop for text in lines of one shape: a body of alphabet
// characters, then a short gap of others, again and again, decoded a line
// at a time and checked afterwards. Part of the decoder driver
// (codec/decode_driver.h), over its state (codec/decode_state.h).
#pragma once

#include "codec/decode_state.h"
#include "codec/loop_marks.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
struct DecodeLoops<P, kStreaming>::LineLoop {
    static constexpr size_t kMaxGap = State::kMaxGap;

    // The first character at or after `from` outside the alphabet (wanted
    // false) or in it (wanted true); st.n when there is none.
    static size_t NextOfKind(State& st, size_t from, bool wanted) noexcept {
        for (; st.n - from >= kB; from += kB) {
            typename P::Mask m = P::AlphabetOf(P::ScanBlock(st.text + from));
            if (!wanted) m = static_cast<typename P::Mask>(~m & kFull);
            if (m != 0) return from + State::LowestBit(m);
        }
        for (; from < st.n; ++from) {
            if (rules::IsAlphabet(st.text[from]) == wanted) return from;
        }
        return st.n;
    }

    // Whole groups of text[from, to), all in the alphabet, to st.dst + st.out:
    // blocks, the last ending with the span (over characters from `known`
    // on, already decoded to the bytes just before st.out), else group by
    // group.
    static void DecodeCleanSpan(State& st, size_t known, size_t from, size_t to) noexcept {
        size_t j = from;
        size_t o = st.out;
        for (; to - j >= kB && st.Room(o); j += kB, o += kOut) P::StoreDecoded(st.dst + o, P::DecodeBlock(st.text + j));
        if (j < to && to - known >= kB) {
            const size_t at = o - (kB - (to - j)) / 4 * 3;
            if (st.Room(at)) {
                P::StoreDecoded(st.dst + at, P::DecodeBlock(st.text + to - kB));
                o += (to - j) / 4 * 3;
                j = to;
            }
        }
        for (; j < to; j += 4, o += 3) rules::DecodeOneGroupIfPlain(st.text + j, st.dst + o);
        st.out = o;
    }

    // Text in lines: a body of alphabet characters that is a whole number
    // of groups and at least a block long, then a short gap of others (a
    // line break), again and again. Once the shape is known from the first
    // line, each line is decoded in place and checked afterwards: its
    // blocks and the gap's bytes against the first gap's. A line that does
    // not fit leaves its stores behind (inside the room; later output
    // overwrites them) and goes to the other loops. Says whether lines were
    // found, none were (the text does not come in lines here), or the first
    // line reaches past the bound.
    // Texts that do not come in lines give up looking after this many tries.
    static constexpr int kLineShapeAttempts = 4;
    enum class LineShape { kFound, kNone, kPastBound };
    [[gnu::noinline]] static LineShape Lines(State& st, size_t bound, size_t cleanFrom) noexcept {
        const size_t gapStart = NextOfKind(st, st.i, false);
        if (((gapStart - st.i) & 3) != 0) return LineShape::kNone;
        if (gapStart >= bound) return LineShape::kPastBound;
        size_t body = st.lines.body;
        size_t gap = st.lines.gap;
        size_t bodyStart = gapStart + gap;
        // The shape found before, when the gap repeats: each line is checked
        // as it is decoded anyway.
        if (body == 0 || st.n - gapStart < gap + body || std::memcmp(st.text + gapStart, st.lines.gapBytes, gap) != 0 ||
            !rules::IsAlphabet(st.text[bodyStart])) {
            bodyStart = NextOfKind(st, gapStart, true);
            gap = bodyStart - gapStart;
            if (gap > kMaxGap) return LineShape::kNone;
            if (bodyStart >= bound) return LineShape::kPastBound;
            for (size_t k = gapStart; k < bodyStart; ++k) {
                if (st.text[k] == kBase64Pad) return LineShape::kNone;
            }
            body = NextOfKind(st, bodyStart, false) - bodyStart;
            if ((body & 3) != 0 || body < kB || bodyStart + body == st.n) return LineShape::kNone;
            st.lines.body = body;
            st.lines.gap = gap;
            std::memcpy(st.lines.gapBytes, st.text + gapStart, gap);
        }
        if (bodyStart >= bound) return LineShape::kPastBound;
        // The end of the line clean text ran into.
        DecodeCleanSpan(st, cleanFrom, st.i, gapStart);
        st.i = gapStart;
        const bool usual = body == kUsualLineLength && gap == kUsualBreakLength;
        if (st.run.observed()) {
            usual ? LineRun<kUsualLineLength, kUsualBreakLength, true>(st, bound, bodyStart, body, gap)
                  : LineRun<0, 0, true>(st, bound, bodyStart, body, gap);
        } else {
            usual ? LineRun<kUsualLineLength, kUsualBreakLength, false>(st, bound, bodyStart, body, gap)
                  : LineRun<0, 0, false>(st, bound, bodyStart, body, gap);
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
    [[gnu::noinline]] static void LineRun(State& st, size_t bound, size_t s, size_t bodyGiven, size_t gapGiven) noexcept {
        const size_t body = kBody != 0 ? kBody : bodyGiven;
        const size_t gap = kBody != 0 ? kGap : gapGiven;
        const size_t period = body + gap;
        const size_t bodyBytes = body / 4 * 3;
        const size_t lastBlock = body - kB;
        const size_t lastOut = bodyBytes - kOut;
        unsigned char gapBytes[kMaxGap];
        std::memcpy(gapBytes, st.text + s - gap, gap);
        // s, the start of a body after a gap, is passed to the loops below
        // only while it lies before the bound: between the gap's start
        // (where the group begins) and s no multiple of 4096 is passed.
        if (s >= bound) return;
        st.i = s;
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
                outside = State::DecodeTo(line, o);
                for (size_t k = kB; k + kB <= body; k += kB) {
                    outside = P::Combine(outside, State::DecodeTo(line + k, o + k / 4 * 3));
                }
                // The block that ends with the body goes last, so that its
                // bytes win over the spare bytes of the one before.
                if (body % kB != 0) outside = P::Combine(outside, State::DecodeTo(line + lastBlock, o + lastOut));
            }
            return !P::AnyOutside(outside) && std::memcmp(line + body, gapBytes, gap) == 0;
        };
        // Room for the stores of one more line at o.
        const auto roomFor = [&](const unsigned char* o) {
            return st.capacity - static_cast<size_t>(o - st.dst) >= lastOut + P::kDecodeReach;
        };
        const unsigned char* line = st.text + s;
        unsigned char* o = st.dst + st.out;
        for (;;) {
            // A multiple of 4096 where no group begins is no bound for lines
            // that are checked before it is passed: one inside a gap, at a
            // body's start, or between the groups of a body. The lines go on
            // to the first where a group would begin.
            size_t place = st.meter.next();
            for (; place != CheckpointMeter::kNone; place = st.meter.After(place)) {
                const size_t offset = (place - s) % period;
                if (offset != 0 && offset <= body && offset % 4 == 0) break;
            }
            const size_t at = static_cast<size_t>(line - st.text);
            const size_t limit = place < st.n ? place : st.n;
            size_t lines = limit - at > period ? (limit - at - 1) / period : 0;
            if (!roomFor(o)) break;
            if (const size_t fit = (st.capacity - static_cast<size_t>(o - st.dst) - lastOut - P::kDecodeReach) / bodyBytes + 1;
                fit < lines) {
                lines = fit;
            }
            KVZ_LOOP_BEGIN("decode-line-pairs step=%c0 streaming=%c1 observed=%c2", 2 * (kBody + kGap), kStreaming, kObserved);
            if constexpr (kBody != 0 && DecodesHalves<P>) TwoLinesAtATime<kBody>(line, o, lines, period, gapBytes, gap);
            KVZ_LOOP_END();
            KVZ_LOOP_BEGIN("decode-lines step=%c0 streaming=%c1 observed=%c2", kBody + kGap, kStreaming, kObserved);
            for (; lines > 0; --lines, line += period, o += bodyBytes) {
                if (!fits(line, o)) break;
            }
            KVZ_LOOP_END();
            if constexpr (!kObserved) break;
            // An observed run meets the checkpoint at `limit` here, inside
            // the next line, once that line has been decoded and has the
            // shape (so that a group does begin there), and goes on: handing
            // each checkpoint back to the run's loop would cost the set-up of
            // the lines anew at every one. Nothing is seen of the output
            // before the run ends, and a stop discards it.
            const size_t next = static_cast<size_t>(line - st.text);
            if (lines != 0 || place == CheckpointMeter::kNone || limit - next > period || st.n - next < period ||
                !roomFor(o) || !fits(line, o)) {
                break;
            }
            line += period;
            o += bodyBytes;
            // The places before it lie inside lines of the shape.
            st.meter.PassBefore(limit);
            if (st.meter.Meet(limit)) {
                st.stopped = true;
                return;
            }
        }
        st.i = static_cast<size_t>(line - st.text);
        st.out = static_cast<size_t>(o - st.dst);
        // A body start where a multiple of 4096 falls is no checkpoint: the
        // group began at the gap before it.
        if (CheckpointMeter::IsPlace(st.i) && st.i != s) st.meter.PassBefore(st.i + 1);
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
};

}  // namespace kvz::kernels
