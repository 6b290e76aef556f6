// The encoder driver: groups, "=" padding, line breaks and checkpoints.
// Whole groups go to the kernel set in bulk; only the last, partial group is
// formed here.
#include <atomic>
#include <cstring>
#include <limits>

#include "codec/base64.h"
#include "codec/kernels/kernels.h"
#include "codec/observed_run.h"
#include "codec/tables.h"

namespace kvz {
namespace {

// Encoder groups begin at 0, 3, 6, ...; index 3g is a multiple of 4096
// exactly when g is, so checkpoints fall every 4096 groups.
constexpr size_t kGroupsPerCheckpoint = kCheckpointSpan;

struct LineState {
    bool breaking;
    size_t lineGroups;  // groups on a full line: ceil(p / 4)
    size_t column;      // groups on the current line
    const unsigned char* breakBytes;
    size_t b;
};

size_t EncodeWholeGroups(const kernels::KernelSet& k, const unsigned char* source, size_t groups,
                         unsigned char* destination, LineState& line) noexcept {
    if (!line.breaking) {
        k.encodeGroups(source, groups, destination);
        return groups * 4;
    }
    return k.encodeLines(source, groups, destination, line.lineGroups, &line.column, line.breakBytes, line.b);
}

// The last group of one or two bytes, padded with "=".
size_t EncodePartialGroup(const unsigned char* source, size_t count, unsigned char* destination,
                          LineState& line) noexcept {
    const unsigned x0 = source[0];
    const unsigned x1 = count > 1 ? source[1] : 0;
    destination[0] = static_cast<unsigned char>(Base64Alphabet[x0 >> 2]);
    destination[1] = static_cast<unsigned char>(Base64Alphabet[((x0 & 0x03) << 4) | (x1 >> 4)]);
    destination[2] = count > 1 ? static_cast<unsigned char>(Base64Alphabet[(x1 & 0x0F) << 2]) : kBase64Pad;
    destination[3] = kBase64Pad;
    size_t written = 4;
    if (line.breaking && ++line.column == line.lineGroups) {
        std::memcpy(destination + 4, line.breakBytes, line.b);
        written += line.b;
        line.column = 0;
    }
    return written;
}

// Observed runs with a set that reports checkpoints itself.
struct CheckpointRelay {
    const ObservedRun* run;
    size_t total;

    static bool Reached(void* context, size_t index) noexcept {
        auto* relay = static_cast<CheckpointRelay*>(context);
        return relay->run->Checkpoint(index, relay->total);
    }
};

// Inputs up to this many bytes (without line breaks) are encoded by the
// driver alone.
constexpr size_t kSmallInput = 64;

}  // namespace

namespace {

// Everything but short unbroken input.
[[gnu::noinline]] int32_t EncodeRun(const unsigned char* source, int32_t n, unsigned char* destination, int32_t p,
                                    const unsigned char* breakBytes, int32_t b, const ProgressSink* sink) noexcept {
    const int64_t length = EncodedLength(n < 0 ? 0 : n, p, b);
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) return 0;
    if (n > 0 && (source == nullptr || destination == nullptr)) return 0;
    const bool breaking = b > 0 && p > 0;
    if (breaking && breakBytes == nullptr) return 0;

    const ObservedRun run(sink);
    run.Start();
    const size_t total = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t wholeGroups = total / 3;
    LineState line{breaking, static_cast<size_t>((int64_t{p} + 3) / 4), 0, breakBytes, static_cast<size_t>(b)};
    const kernels::KernelSet& active = kernels::ActiveKernels();
    const bool streaming = static_cast<size_t>(length) >= kernels::kStreamingOutputBytes && active.streaming != nullptr;
    const kernels::KernelSet& k = streaming ? *active.streaming : active;
    size_t out = 0;
    if (!run.observed()) {
        out = EncodeWholeGroups(k, source, wholeGroups, destination, line);
    } else if (breaking && k.encodeLinesObserved != nullptr && wholeGroups > 0) {
        // The set reports the checkpoints inside the run itself; the first
        // is the driver's.
        if (run.Checkpoint(0, total)) return 0;
        CheckpointRelay relay{&run, total};
        bool halted = false;
        out = k.encodeLinesObserved(source, wholeGroups, destination, line.lineGroups, &line.column, line.breakBytes,
                                    line.b, {0, &relay, CheckpointRelay::Reached}, &halted);
        if (halted) {
            if (streaming) std::atomic_thread_fence(std::memory_order_seq_cst);
            return 0;
        }
    } else {
        for (size_t g = 0; g < wholeGroups; g += kGroupsPerCheckpoint) {
            if (run.Checkpoint(g * 3, total)) {
                if (streaming) std::atomic_thread_fence(std::memory_order_seq_cst);
                return 0;
            }
            const size_t chunk = wholeGroups - g < kGroupsPerCheckpoint ? wholeGroups - g : kGroupsPerCheckpoint;
            out += EncodeWholeGroups(k, source + g * 3, chunk, destination + out, line);
        }
    }
    if (const size_t rest = total - wholeGroups * 3; rest > 0) {
        if (run.observed() && wholeGroups % kGroupsPerCheckpoint == 0 && run.Checkpoint(wholeGroups * 3, total)) {
            if (streaming) std::atomic_thread_fence(std::memory_order_seq_cst);
            return 0;
        }
        out += EncodePartialGroup(source + wholeGroups * 3, rest, destination + out, line);
    }
    // Streaming stores are weakly ordered: make them visible before anything
    // the caller does next (it may hand the text to another thread).
    if (streaming) std::atomic_thread_fence(std::memory_order_seq_cst);
    run.Done();
    return static_cast<int32_t>(out);
}

}  // namespace

namespace {

// Short unbroken input of a plain run: one plain loop, with nothing to set
// up and nothing to call; the kernel calls would cost more than the work.
int32_t EncodeSmall(const unsigned char* source, size_t total, unsigned char* destination) noexcept {
    // Counted down rather than divided by three: for a few bytes the
    // division's latency is most of the call.
    unsigned char* d = destination;
    size_t left = total;
    for (; left >= 3; left -= 3, source += 3, d += 4) {
        const uint32_t v = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
        std::memcpy(d, tables::kEncodePair[v >> 12].data(), 2);
        std::memcpy(d + 2, tables::kEncodePair[v & 0xFFF].data(), 2);
    }
    if (left == 0) return static_cast<int32_t>(d - destination);
    // The last group of one or two bytes, padded with "=".
    const unsigned x = (unsigned{source[0]} << 8) | (left > 1 ? source[1] : 0u);
    std::memcpy(d, tables::kEncodePair[x >> 4].data(), 2);
    d[2] = left > 1 ? static_cast<unsigned char>(Base64Alphabet[(x & 0x0F) << 2]) : kBase64Pad;
    d[3] = kBase64Pad;
    return static_cast<int32_t>(d + 4 - destination);
}

}  // namespace

// Only the choice of road is made here, so that a short call pays for
// nothing else. Observed short runs take the general road too.
int32_t Base64EncodeBytes(const unsigned char* source, int32_t n, unsigned char* destination, int32_t p,
                          const unsigned char* breakBytes, int32_t b, const ProgressSink* sink) noexcept {
    if (n == 0 && sink == nullptr) return 0;
    if (sink == nullptr && static_cast<uint32_t>(n) <= kSmallInput && (b <= 0 || p <= 0)) {
        if (n == 0 || source == nullptr || destination == nullptr || b < 0) return 0;
        return EncodeSmall(source, static_cast<size_t>(n), destination);
    }
    return EncodeRun(source, n, destination, p, breakBytes, b, sink);
}

}  // namespace kvz
