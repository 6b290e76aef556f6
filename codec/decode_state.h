// The state of one decoding run that the decoder's loops share: the text,
// the output and how far both have got, the checkpoints, and the last line
// shape found. Every loop (codec/decode_clean.h, codec/decode_lines.h,
// codec/decode_scan.h) takes it and leaves `i` where a group begins (or
// where decoding by the rules would begin the same group at a place that
// is no multiple of 4096), `out` at the bytes written for the groups before.
// Also the block sizes and the small helpers the loops have in common.
#pragma once

#include "codec/driver_support.h"

namespace kvz::kernels {

template <BlockPrimitives P, bool kStreaming>
struct DecodeState {
    DecodeState(const DecodeArguments& a, const ProgressSink* sink) noexcept
        : text(a.text),
          n(a.n),
          dst(a.destination),
          capacity(static_cast<size_t>(DecodedCapacity(static_cast<int32_t>(a.n)))),
          run(sink),
          meter(a.n, run) {}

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

    // Room for a block's stores at output offset `at`.
    bool Room(size_t at) const noexcept { return at <= capacity && capacity - at >= P::kDecodeReach; }

    // The longest gap between lines the line loop takes.
    static constexpr size_t kMaxGap = 16;
    // The last line shape found (body and gap lengths, the gap's bytes), and
    // how often no shape was found.
    struct KnownLines {
        size_t body = 0;
        size_t gap = 0;
        unsigned char gapBytes[kMaxGap] = {};
        int failed = 0;
    };

    const unsigned char* const text;
    const size_t n;
    unsigned char* const dst;
    const size_t capacity;
    const ObservedRun run;
    // The checkpoints: the run's loop, the line loop and the scan meet
    // them here, each place once.
    CheckpointMeter meter;
    size_t i = 0;
    size_t out = 0;
    bool stopped = false;  // a checkpoint met inside the loops stopped the run
    KnownLines lines;
};

// What the decoder's loops share: the names of the state and its block
// sizes, in the one scope the loops are members of, each defined in a file
// of its own.
template <BlockPrimitives P, bool kStreaming>
struct DecodeLoops {
    using State = DecodeState<P, kStreaming>;
    using Mask = typename State::Mask;
    static constexpr size_t kB = State::kB;
    static constexpr size_t kOut = State::kOut;
    static constexpr size_t kPrefetchInput = State::kPrefetchInput;
    static constexpr Mask kFull = State::kFull;
    struct CleanLoop;  // codec/decode_clean.h: clean text
    struct LineLoop;   // codec/decode_lines.h: text in lines of one shape
    struct ScanLoop;   // codec/decode_scan.h: text with other characters
};

}  // namespace kvz::kernels
