// The decoder driver: every rule a caller can observe (what is passed over,
// where a "=" ends decoding, where checkpoints fall) lives here. Runs of
// plain groups go to the kernel set; whatever stops the kernel is decided by
// DecodeOneGroup, one group at a time, before the kernel takes over again.
#include <atomic>

#include "codec/base64.h"
#include "codec/kernels/kernels.h"
#include "codec/observed_run.h"
#include "codec/tables.h"

namespace kvz {
namespace {

using tables::kDecodeValue;
using tables::kOutside;

// Moves i to the next alphabet character; false when the input runs out.
inline bool Seek(const unsigned char* text, size_t n, size_t& i) noexcept {
    while (i < n && kDecodeValue[text[i]] == kOutside) ++i;
    return i < n;
}

// As Seek, for the third and fourth characters of a group: a "=" met at i
// or on the way ends decoding.
inline bool SeekBeforePad(const unsigned char* text, size_t n, size_t& i) noexcept {
    while (kDecodeValue[text[i]] == kOutside) {
        if (text[i] == kBase64Pad || ++i == n) return false;
    }
    return true;
}

// Decodes the group that begins at i by the exact rules, writing one byte
// per character after the first. Returns false when decoding ends.
bool DecodeOneGroup(const unsigned char* text, size_t n, size_t& i, unsigned char* destination,
                    size_t& out) noexcept {
    if (!Seek(text, n, i)) return false;
    const unsigned s1 = kDecodeValue[text[i++]];
    if (!Seek(text, n, i)) return false;
    const unsigned s2 = kDecodeValue[text[i++]];
    destination[out++] = static_cast<unsigned char>((s1 << 2) | (s2 >> 4));
    if (i == n || !SeekBeforePad(text, n, i)) return false;
    const unsigned s3 = kDecodeValue[text[i++]];
    destination[out++] = static_cast<unsigned char>(((s2 & 0x0F) << 4) | (s3 >> 2));
    if (i == n || !SeekBeforePad(text, n, i)) return false;
    const unsigned s4 = kDecodeValue[text[i++]];
    destination[out++] = static_cast<unsigned char>(((s3 & 0x03) << 6) | s4);
    return true;
}

// What is left of a span below which the driver itself decodes the group
// that crosses its end.
constexpr size_t kScraps = 64;

// Texts up to this many characters are decoded by the driver alone.
constexpr size_t kSmallText = 96;

// Observed runs with a kernel set that meets checkpoints itself: the set's
// step reports each checkpoint through here, and the driver remembers the
// last one so that it does not report it again where the step ends.
struct CheckpointRelay {
    const ObservedRun* run;
    size_t total;
    size_t lastReported;

    static bool Reached(void* context, size_t index) noexcept {
        auto* relay = static_cast<CheckpointRelay*>(context);
        relay->lastReported = index;
        return relay->run->Checkpoint(index, relay->total);
    }
};

// Below this many characters left, an observed run no longer hands the rest
// to such a step: the spans of the general road are as quick.
constexpr size_t kObservedStepMin = 256;

}  // namespace

namespace {

// Everything but short text.
[[gnu::noinline]] int32_t DecodeRun(const unsigned char* text, int32_t n, unsigned char* destination,
                                    const ProgressSink* sink) noexcept {
    if (n > 0 && (text == nullptr || destination == nullptr)) return 0;
    const ObservedRun run(sink);
    run.Start();
    const size_t total = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t capacity = static_cast<size_t>(DecodedCapacity(n));
    size_t i = 0;
    size_t out = 0;
    const kernels::KernelSet& active = kernels::ActiveKernels();
    const bool streaming = capacity >= kernels::kStreamingOutputBytes && active.streaming != nullptr;
    const kernels::KernelSet& k = streaming ? *active.streaming : active;
    // Streaming stores are weakly ordered: they are made visible before the
    // run returns (the caller may hand the bytes to another thread).
    const auto finish = [streaming](int32_t result) {
        if (streaming) std::atomic_thread_fence(std::memory_order_seq_cst);
        return result;
    };
    CheckpointRelay relay{&run, total, total};
    // Where the step that meets checkpoints may next be tried.
    size_t observedStepFrom = k.decodeObserved != nullptr ? 0 : total;
    while (i < total) {
        // i is where a group begins.
        size_t spanEnd = total;
        if (run.observed()) {
            if ((i & static_cast<size_t>(kProgressMask)) == 0 && i != relay.lastReported && run.Checkpoint(i, total)) {
                return finish(0);
            }
            if (i >= observedStepFrom && total - i >= kObservedStepMin) {
                const kernels::DecodeStep step = k.decodeObserved(text + i, total - i, destination + out, capacity - out,
                                                                  {i, &relay, CheckpointRelay::Reached});
                if (step.halted) return finish(0);
                // The step stopped short of the end (a "=", the last
                // characters): the general road takes over, and the step is
                // tried again a span later at the earliest.
                observedStepFrom = i + step.consumed + kCheckpointSpan;
                if (step.consumed > 0) {
                    i += step.consumed;
                    out += step.written;
                    continue;
                }
            }
            // The kernel must hand control back at the next multiple of 4096,
            // where a group may begin and so a checkpoint may fall.
            const size_t next = (i | static_cast<size_t>(kProgressMask)) + 1;
            if (next < spanEnd) spanEnd = next;
        }
        const kernels::DecodeStep step = k.decodeGroups(text + i, spanEnd - i, destination + out, capacity - out);
        if (step.consumed > 0) {
            i += step.consumed;
            out += step.written;
            // A step that ends a few characters short of the span's end
            // leaves, as a rule, a group that crosses it: decode that one
            // here rather than hand the kernel the scraps. i lies strictly
            // inside the span, so no checkpoint falls there, and the group
            // is decoded by the same rules from the same start.
            if (spanEnd == total || i == spanEnd || spanEnd - i >= kScraps) continue;
        }
        if (!DecodeOneGroup(text, total, i, destination, out)) break;
    }
    finish(0);
    run.Done();
    return static_cast<int32_t>(out);
}

}  // namespace

int32_t Base64DecodeText(const unsigned char* text, int32_t n, unsigned char* destination,
                         const ProgressSink* sink) noexcept {
    // Short text of a plain run (n from 0 to kSmallText): plain groups four
    // characters at a time, everything else by the rules, with nothing to
    // set up and nothing to call. Everything else, observed short runs
    // included, takes the general road.
    if (n == 0 && sink == nullptr) return 0;
    const auto total = static_cast<size_t>(static_cast<uint32_t>(n));
    if (total > kSmallText || sink != nullptr) return DecodeRun(text, n, destination, sink);
    if (n == 0 || text == nullptr || destination == nullptr) return 0;
    const auto& t = tables::kDecodeShifted;
    size_t i = 0;
    size_t out = 0;
    while (i < total) {
        if (total - i >= 4) {
            const uint32_t v = t[0][text[i]] | t[1][text[i + 1]] | t[2][text[i + 2]] | t[3][text[i + 3]];
            if ((v & tables::kDecodeInvalidBit) == 0) {
                destination[out] = static_cast<unsigned char>(v >> 16);
                destination[out + 1] = static_cast<unsigned char>(v >> 8);
                destination[out + 2] = static_cast<unsigned char>(v);
                out += 3;
                i += 4;
                continue;
            }
        } else if (total - i >= 2) {
            // Two or three characters end the text: when all are in the
            // alphabet, the bytes of a group without its padding.
            uint32_t v = t[0][text[i]] | t[1][text[i + 1]];
            if (total - i == 3) v |= t[2][text[i + 2]];
            if ((v & tables::kDecodeInvalidBit) == 0) {
                destination[out++] = static_cast<unsigned char>(v >> 16);
                if (total - i == 3) destination[out++] = static_cast<unsigned char>(v >> 8);
                break;
            }
        }
        if (!DecodeOneGroup(text, total, i, destination, out)) break;
    }
    return static_cast<int32_t>(out);
}

}  // namespace kvz
