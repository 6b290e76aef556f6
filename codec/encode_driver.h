// The encoder driver: groups, the last partial group with its "=", line
// breaks after any position with any break string, checkpoints and stops.
// A template over a set's block primitives (codec/primitives.h), included by
// each set's source file and compiled there for its instruction set; the
// primitives only ever see whole blocks of plain groups.
#pragma once

#include "codec/driver_support.h"
#include "codec/loop_marks.h"

namespace kvz::kernels {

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
        for (size_t g = 0; g < whole;) {
            if (run_.observed() && run_.Checkpoint(3 * g, a_.n)) return 0;
            const size_t next = run_.observed() && whole - g > kCheckpointGroups ? g + kCheckpointGroups : whole;
            out = Emit(g, next, out);
            g = next;
        }
        if (const size_t rest = a_.n - whole * 3; rest > 0) {
            if (run_.observed() && whole % kCheckpointGroups == 0 && run_.Checkpoint(3 * whole, a_.n)) return 0;
            rules::EncodePartialGroup(a_.source + whole * 3, rest, out);
            out = AfterGroups(1, out + 4);
        }
        run_.Done();
        return static_cast<size_t>(out - a_.destination);
    }

private:
    static constexpr size_t kG = P::kEncodeGroups;
    // Groups from one checkpoint to the next: group g begins at input index
    // 3g, a multiple of 4096 exactly when g is.
    static constexpr size_t kCheckpointGroups = kCheckpointSpan;
    static constexpr size_t kUsualLineGroups = static_cast<size_t>(LineGroups(kUsualLineLength));
    static constexpr size_t kBreakBlock = 32;  // breaks up to this long are copied as one fixed-size block
    static constexpr size_t kNoBreaks = ~size_t{0};
    static constexpr size_t kShortPlainInput = 2048;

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
            if constexpr (SpreadsLines<P>) {
                if (column_ == 0 && lineGroups_ == 1 && a_.b <= kSpreadBreak) {
                    // The few lines before the first block's loads fit on
                    // their own, so that the blocks start right after them.
                    if (from < kFirstBlock && to - from > kFirstBlock + kG) {
                        out = AfterGroups(1, Singles(from, from + 1, out));
                        ++from;
                        continue;
                    }
                    const size_t done = SpreadLines(from, to, out);
                    from += done;
                    if (done > 0) continue;
                }
            }
            if (column_ == 0 && to - from >= lineGroups_ && lineGroups_ * 4 <= kShortLine) {
                const size_t lines = ShortLines(from, (to - from) / lineGroups_, out);
                from += lines * lineGroups_;
                continue;
            }
            if (column_ == 0 && to - from >= lineGroups_ && lineGroups_ >= kG) {
                const size_t lines = WholeLines(from, (to - from) / lineGroups_, out);
                from += lines * lineGroups_;
                if (lines > 0) continue;
            }
            const size_t take = lineGroups_ - column_ < to - from ? lineGroups_ - column_ : to - from;
            out = Groups<false>(from, from + take, out);
            from += take;
            out = AfterGroups(take, out);
        }
        return out;
    }

    // Whole lines of at least a block from group `from`, as many of `lines`
    // as lie where every load of their blocks falls inside the source and a
    // block of break bytes fits after each: the blocks of a line in order,
    // the last one ending with the line, then the break as one block (the
    // next line overwrites its spare bytes). Everything the loop needs is
    // held in locals, and the usual 76-character lines have their shape
    // fixed at compile time. Returns the lines done, moving out past them.
    size_t WholeLines(size_t from, size_t lines, unsigned char*& out) noexcept {
        const size_t L = lineGroups_;
        const size_t b = a_.b;
        constexpr size_t firstBlock = (P::kEncodeReadBefore + 2) / 3;
        if (!blockBreak_ || from < firstBlock || a_.n < 3 * (from + L) + P::kEncodeReadAfter) return 0;
        // Lines that read within the source, and whose break block stays
        // inside the output.
        if (const size_t fit = (a_.n - P::kEncodeReadAfter) / 3 - from; fit / L < lines) lines = fit / L;
        const size_t lineOut = 4 * L + b;
        const size_t room = static_cast<size_t>(a_.destination + a_.length - out);
        if (room < 4 * L + kBreakBlock) return 0;
        if (const size_t fit = (room - 4 * L - kBreakBlock) / lineOut + 1; fit < lines) lines = fit;
        unsigned char breakBlock[kBreakBlock];
        std::memcpy(breakBlock, breakBlock_, kBreakBlock);
        const unsigned char* s = a_.source + 3 * from;
        unsigned char* o = out;
        if (L == kUsualLineGroups) {
            EncodeLines<kUsualLineGroups>(s, o, lines, L, lineOut, breakBlock);
        } else {
            EncodeLines<0>(s, o, lines, L, lineOut, breakBlock);
        }
        out = o + lines * lineOut;
        return lines;
    }

    template <size_t kLine>
    static void EncodeLines(const unsigned char* s, unsigned char* o, size_t lines, size_t lineGiven, size_t lineOut,
                         const unsigned char* breakBlock) noexcept {
        const size_t L = kLine != 0 ? kLine : lineGiven;
        KVZ_LOOP_BEGIN("encode-lines step=%c0 streaming=%c1", 3 * kLine, kStreaming);
        for (; lines > 0; --lines, s += 3 * L, o += lineOut) {
            if constexpr (kLine != 0 && kHoldBlocks) {
                // Every block of the line loaded before any is stored.
                constexpr size_t kWhole = kLine / kG;
                constexpr size_t kBlocks = kWhole + (kLine % kG != 0 ? 1 : 0);
                typename P::Encoded e[kBlocks];
                for (size_t k = 0; k < kWhole; ++k) e[k] = P::EncodeBlock(s + 3 * kG * k);
                if constexpr (kBlocks > kWhole) e[kWhole] = P::EncodeBlock(s + 3 * (kLine - kG));
                for (size_t k = 0; k < kWhole; ++k) P::template StoreEncoded<false>(o + 4 * kG * k, e[k]);
                if constexpr (kBlocks > kWhole) P::template StoreEncoded<false>(o + 4 * (kLine - kG), e[kWhole]);
            } else {
                size_t k = 0;
                for (; k + kG <= L; k += kG) P::template StoreEncoded<false>(o + 4 * k, P::EncodeBlock(s + 3 * k));
                if (k < L) P::template StoreEncoded<false>(o + 4 * (L - kG), P::EncodeBlock(s + 3 * (L - kG)));
            }
            std::memcpy(o + 4 * L, breakBlock, kBreakBlock);
        }
        KVZ_LOOP_END();
    }

    // Lines of one group with a break of at most kSpreadBreak bytes, from
    // group `from` at the start of a line: whole blocks where their loads
    // lie inside the source and their stores inside the output, each block
    // spread over its lines by the set. The pattern describes a block's
    // lines: for each output byte, the character among the block's it
    // takes (0x80: none) and the byte put in (the break's bytes, else 0);
    // bytes past the block's lines are 0x80 and 0 (codec/primitives.h).
    // Returns the groups done, moving out past them.
    static constexpr size_t kSpreadBreak = kSpreadLineBreak;
    static constexpr size_t kFirstBlock = (P::kEncodeReadBefore + 2) / 3;
    size_t SpreadLines(size_t from, size_t to, unsigned char*& out) noexcept
        requires SpreadsLines<P>
    {
        if (from < kFirstBlock || to - from < kG || a_.n < 3 * (from + kG) + P::kEncodeReadAfter) return 0;
        const size_t lastBlock = (a_.n - P::kEncodeReadAfter) / 3 - kG;
        size_t blocks = (to - from) / kG;
        if (const size_t fit = (lastBlock - from) / kG + 1; fit < blocks) blocks = fit;
        const size_t period = 4 + a_.b;
        const size_t quarterOut = 4 * period;
        const size_t stores = (quarterOut + 15) / 16;
        const size_t step = kG * period;
        const size_t reach = (kG / 4 - 1) * quarterOut + 16 * stores;
        const size_t room = static_cast<size_t>(a_.destination + a_.length - out);
        if (room < reach) return 0;
        if (const size_t fit = (room - reach) / step + 1; fit < blocks) blocks = fit;
        // The pattern's bytes are the same for the whole run: made once, on
        // the first call (an observed run comes back here at every
        // checkpoint).
        if (!spreadMade_) {
            // Line by line, in copies of fixed size: a short run pays for
            // this once, and a loop over the bytes with a branch at each
            // line's end cost more than encoding a kilobyte.
            std::memset(spreadLayout_, 0x80, kSpreadPatternBytes);
            std::memset(spreadFill_, 0, kSpreadPatternBytes);
            for (size_t line = 0; line < kG; ++line) {
                unsigned char* const layout = spreadLayout_ + line * period;
                for (size_t c = 0; c < 4; ++c) layout[c] = static_cast<unsigned char>(4 * line + c);
                std::memcpy(spreadFill_ + line * period + 4, a_.breakBytes, a_.b);
            }
            spreadMade_ = true;
        }
        const typename P::SpreadPattern pattern = P::MakeSpreadPattern(spreadLayout_, spreadFill_, step);
        const unsigned char* s = a_.source + 3 * from;
        unsigned char* o = out;
        auto loop = [&]<size_t kStores>() {
            KVZ_LOOP_BEGIN("encode-spread step=%c0 streaming=%c1 stores=%c2", 3 * kG, kStreaming, kStores);
            for (size_t k = 0; k < blocks; ++k, s += 3 * kG, o += step) {
                P::template EncodeSpread<kStores>(s, o, quarterOut, pattern);
            }
            KVZ_LOOP_END();
        };
        switch (stores) {
            case 1: loop.template operator()<1>(); break;
            case 2: loop.template operator()<2>(); break;
            case 3: loop.template operator()<3>(); break;
            default: loop.template operator()<4>(); break;
        }
        out = o;
        return blocks * kG;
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
        const size_t b = a_.b;
        const size_t lineOut = lineChars + b;
        // While a line's fixed-size copies stay inside the output, a tight
        // loop with everything in locals; the rest through the line rule.
        size_t fast = 0;
        if (blockBreak_) {
            unsigned char breakBlock[kBreakBlock];
            std::memcpy(breakBlock, breakBlock_, kBreakBlock);
            const size_t charsCopy = lineChars <= 8 ? 8 : lineChars <= 16 ? 16 : 32;
            const size_t breakCopy = b <= 8 ? 8 : b <= 16 ? 16 : 32;
            const size_t reach = lineChars + breakCopy > charsCopy ? lineChars + breakCopy : charsCopy;
            const size_t room = static_cast<size_t>(end - out);
            fast = room < reach ? 0 : (room - reach) / lineOut + 1;
            if (fast > lines) fast = lines;
            ShortLineCopies(charsCopy, breakCopy, chars, out, fast, lineChars, lineOut, breakBlock);
            chars += fast * lineChars;
            out += fast * lineOut;
        }
        for (size_t k = fast; k < lines; ++k, chars += lineChars) {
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

    // The lines' characters and breaks copied in fixed-size pieces, the
    // sizes chosen at compile time (the fewest bytes that cover them), so
    // that each copy is one store.
    static void ShortLineCopies(size_t charsCopy, size_t breakCopy, const unsigned char* chars, unsigned char* out,
                                size_t lines, size_t lineChars, size_t lineOut, const unsigned char* breakBlock) noexcept {
        auto loop = [&]<size_t kChars, size_t kBreak>() {
            for (size_t k = 0; k < lines; ++k, chars += lineChars, out += lineOut) {
                std::memcpy(out, chars, kChars);
                std::memcpy(out + lineChars, breakBlock, kBreak);
            }
        };
        auto withBreak = [&]<size_t kChars>() {
            if (breakCopy == 8) {
                loop.template operator()<kChars, 8>();
            } else if (breakCopy == 16) {
                loop.template operator()<kChars, 16>();
            } else {
                loop.template operator()<kChars, 32>();
            }
        };
        if (std::endian::native == std::endian::little && lineChars == 4 && breakCopy == 8 && lineOut <= 8) {
            // One group per line and a break of at most four bytes: a line
            // and its break put together in a register, one store each.
            uint64_t breakBits;
            std::memcpy(&breakBits, breakBlock, 8);
            breakBits <<= 32;
            for (size_t k = 0; k < lines; ++k, chars += 4, out += lineOut) {
                uint32_t group;
                std::memcpy(&group, chars, 4);
                // Little-endian: the characters come first in memory.
                const uint64_t both = uint64_t{group} | breakBits;
                std::memcpy(out, &both, 8);
            }
        } else if (charsCopy == 8) {
            withBreak.template operator()<8>();
        } else if (charsCopy == 16) {
            withBreak.template operator()<16>();
        } else {
            withBreak.template operator()<32>();
        }
    }

    // Whole groups [from, to) of the source to out, no breaks: blocks where
    // every byte their loads reach lies within the source, single groups
    // elsewhere. The last block of a span may overlap the one before it
    // (both write the same characters there).
    template <bool kStream>
    unsigned char* Groups(size_t from, size_t to, unsigned char* out) noexcept {
        return GroupsOf<kStream>(a_.source, a_.n, from, to, out);
    }

public:
    // A plain run without breaks: the groups, then the last partial group,
    // with nothing to set up.
    static size_t Plain(const unsigned char* src, size_t n, unsigned char* destination) noexcept {
        if constexpr (EncodesTails<P>) {
            if (n <= kShortPlainInput) return ShortPlain(src, n, destination);
        }
        const size_t whole = n / 3;
        unsigned char* out = GroupsOf<false>(src, n, 0, whole, destination);
        if (const size_t rest = n - whole * 3; rest > 0) rules::EncodePartialGroup(src + whole * 3, rest, out);
        return EncodedUnbroken(n);
    }

    // Short input where the set has tails: blocks two at a time while their
    // loads fit, then spans of up to a block to the end, the partial group's
    // characters among them and its "=" put in after. (Longer input
    // measured no faster so.)
    static size_t ShortPlain(const unsigned char* src, size_t n, unsigned char* destination) noexcept {
        constexpr size_t kBytes = 3 * kG;
        static_assert(P::kEncodeReadBefore <= kBytes);
        size_t off = 0;
        unsigned char* out = destination;
        if constexpr (EncodesSteps<P>) {
            constexpr size_t kStep = P::kEncodeStepBlocks;
            for (; n - off >= kStep * kBytes; off += kStep * kBytes, out += 4 * kG * kStep) P::EncodeStep(src + off, out);
        }
        if constexpr (P::kEncodeReadBefore > 0) {
            // The blocks' loads reach before them: the first block a span.
            if (n > kBytes) {
                P::EncodeTail(src, kBytes, out);
                off = kBytes;
                out += 4 * kG;
            }
        }
        for (; n - off >= 2 * kBytes + P::kEncodeReadAfter; off += 2 * kBytes, out += 8 * kG) {
            const auto first = P::EncodeBlock(src + off);
            const auto second = P::EncodeBlock(src + off + kBytes);
            P::template StoreEncoded<false>(out, first);
            P::template StoreEncoded<false>(out + 4 * kG, second);
        }
        for (; n - off > kBytes; off += kBytes, out += 4 * kG) P::EncodeTail(src + off, kBytes, out);
        P::EncodeTail(src + off, n - off, out);
        const size_t length = EncodedUnbroken(n);
        rules::PadLastGroup(n, destination + length);
        return length;
    }

private:
    template <bool kStream>
    // Out of line: held inline in the line loops' function it made their
    // loops slower.
    [[gnu::noinline]] static unsigned char* GroupsOf(const unsigned char* src, size_t n, size_t from, size_t to,
                                                         unsigned char* out) noexcept {
        size_t g = from;
        // Blocks may begin at groups [firstBlock, lastBlock].
        constexpr size_t firstBlock = (P::kEncodeReadBefore + 2) / 3;
        const size_t reach = 3 * kG + P::kEncodeReadAfter;
        if (n < reach + 3 * firstBlock || to - from < kG) return Rest(src, g, to, out);
        const size_t lastBlock = (n - P::kEncodeReadAfter) / 3 - kG;
        for (; g < firstBlock && g < to; ++g, out += 4) rules::EncodeOneGroup(src + 3 * g, out);
        if constexpr (kStream && kStreamAlignOf<P> > 1) {
            // Aligned by whole groups, or not at all.
            const auto address = reinterpret_cast<uintptr_t>(out);
            if (address % 4 != 0) return GroupsOf<false>(src, n, g, to, out);
            while (g < to && reinterpret_cast<uintptr_t>(out) % kStreamAlignOf<P> != 0) {
                rules::EncodeOneGroup(src + 3 * g, out);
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
        KVZ_LOOP_BEGIN("encode-groups step=%c0 streaming=%c1 stream=%c2", 6 * kG, kStreaming, kStream);
        if constexpr (!kStream && EncodesSteps<P>) {
            constexpr size_t kStep = P::kEncodeStepBlocks;
            for (; blocks >= kStep; blocks -= kStep, s += 3 * kG * kStep, out += 4 * kG * kStep) P::EncodeStep(s, out);
        }
        for (; blocks >= 2; blocks -= 2, s += 6 * kG, out += 8 * kG) {
            if constexpr (kStream && kTuningOf<P>.streamPrefetchInput > 0) __builtin_prefetch(s + kTuningOf<P>.streamPrefetchInput, 0, 3);
            if constexpr (!kStream && kTuningOf<P>.encodePrefetchOutput > 0) __builtin_prefetch(out + kTuningOf<P>.encodePrefetchOutput, 1);
            if constexpr (kHoldBlocks) {
                // Both loaded before either is stored.
                const auto first = P::EncodeBlock(s);
                const auto second = P::EncodeBlock(s + 3 * kG);
                P::template StoreEncoded<kStream>(out, first);
                P::template StoreEncoded<kStream>(out + 4 * kG, second);
            } else {
                P::template StoreEncoded<kStream>(out, P::EncodeBlock(s));
                P::template StoreEncoded<kStream>(out + 4 * kG, P::EncodeBlock(s + 3 * kG));
            }
        }
        KVZ_LOOP_END();
        if (blocks == 1) {
            P::template StoreEncoded<kStream>(out, P::EncodeBlock(s));
            s += 3 * kG;
            out += 4 * kG;
        }
        g = static_cast<size_t>(s - src) / 3;
        if (g == to) return out;
        // The rest, fewer than a block: a block that ends with the span
        // where its loads fit, else one group at a time.
        if (!kStream && to - from >= kG && to - kG >= firstBlock && to - kG <= lastBlock) {
            P::template StoreEncoded<false>(out - 4 * (g - (to - kG)), P::EncodeBlock(src + 3 * (to - kG)));
            return out + 4 * (to - g);
        }
        return Rest(src, g, to, out);
    }

    // Groups [g, to) where no whole block's loads fit: spans of up to a
    // block that touch nothing outside them (EncodeTail), else one group
    // at a time.
    static unsigned char* Rest(const unsigned char* src, size_t g, size_t to, unsigned char* out) noexcept {
        if constexpr (EncodesTails<P>) {
            for (; to - g > kG; g += kG, out += 4 * kG) P::EncodeTail(src + 3 * g, 3 * kG, out);
            if (g < to) P::EncodeTail(src + 3 * g, 3 * (to - g), out);
            return out + 4 * (to - g);
        } else {
            return SinglesOf(src, g, to, out);
        }
    }

    unsigned char* Singles(size_t g, size_t to, unsigned char* out) noexcept { return SinglesOf(a_.source, g, to, out); }
    static unsigned char* SinglesOf(const unsigned char* src, size_t g, size_t to, unsigned char* out) noexcept {
        for (; g < to; ++g, out += 4) rules::EncodeOneGroup(src + 3 * g, out);
        return out;
    }

    const EncodeArguments& a_;
    const ObservedRun run_;
    size_t lineGroups_ = kNoBreaks;
    size_t column_ = 0;
    bool blockBreak_ = false;
    // The byte pattern of the spread loop (SpreadLines), once made.
    bool spreadMade_ = false;
    static constexpr size_t kSpreadPatternBytes = SpreadPatternBytes(kG);
    unsigned char spreadLayout_[kSpreadPatternBytes];
    unsigned char spreadFill_[kSpreadPatternBytes];
    unsigned char breakBlock_[kBreakBlock] = {};
};

// A whole encoding run over the primitives P: streaming stores for output
// far beyond the caches where P has them, with one fence at the end. Out of
// line (so that the frame it needs is no plain run's), and the only caller
// of the encoder's runs, which it then holds inline: called from a
// few places, they would be compiled as functions of their own, and their
// loops measured slower so.
template <BlockPrimitives P>
[[gnu::noinline]] size_t EncodeRun(const EncodeArguments& a, const ProgressSink* sink) noexcept {
    if constexpr (StreamsStores<P>) {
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

// The least input whose text without breaks is written with streaming
// stores.
inline constexpr size_t kStreamingUnbrokenInput = (kStreamingOutputBytes / 4 - 1) * 3 + 1;
static_assert(EncodedUnbroken(kStreamingUnbrokenInput) >= kStreamingOutputBytes &&
              EncodedUnbroken(kStreamingUnbrokenInput - 1) < kStreamingOutputBytes);

// A plain run without breaks over the primitives P: as EncodeRun with no
// sink, with nothing to set up where its output stays in the caches.
template <BlockPrimitives P>
size_t EncodePlainRun(const unsigned char* source, size_t n, unsigned char* destination) noexcept {
    if constexpr (StreamsStores<P>) {
        if (n >= kStreamingUnbrokenInput) [[unlikely]] {
            return EncodeRun<P>(EncodeArguments{source, n, destination, EncodedUnbroken(n), 0, nullptr, 0}, nullptr);
        }
    }
    return Encoder<P, false>::Plain(source, n, destination);
}

}  // namespace kvz::kernels
