// What the fuzzers add to the shared test harness (tests/support): a hard
// stop with a message for any finding, the codec run with its size promises
// checked, the handler settings a fuzzer chooses, and inputs repeated to
// reach many checkpoints.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "codec/kernel_set.h"
#include "codec/progress.h"
#include "tests/emulated/emulated_sets.h"
#include "tests/reference/reference_codec.h"
#include "tests/support/codec_harness.h"

namespace fuzz {

// A finding: print what went wrong and abort, which libFuzzer reports as a
// crash and saves the input for.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) Fail(what, detail);
}

// harness::CodecEncode (a destination of exactly EncodedLength bytes), with
// the length required for any valid size and the count within it.
inline harness::CodecRun CodecEncode(std::string_view bytes, int32_t p, std::string_view breakString,
                                     const kvz::ProgressSink* sink = nullptr) {
    harness::CodecRun run = harness::CodecEncode(bytes, p, breakString, {}, sink);
    Check(run.destinationSize >= 0, "EncodedLength refused a valid size");
    Check(run.count >= 0 && run.count <= run.destinationSize, "encoder count outside [0, EncodedLength]");
    return run;
}

// harness::CodecDecode (a destination of exactly DecodedCapacity bytes), with
// the capacity and the count checked.
inline harness::CodecRun CodecDecode(std::string_view text, const kvz::ProgressSink* sink = nullptr) {
    harness::CodecRun run = harness::CodecDecode(text, {}, sink);
    Check(run.destinationSize >= 0 && run.destinationSize <= static_cast<int64_t>(text.size()),
          "DecodedCapacity outside [0, n]");
    Check(run.count >= 0 && run.count <= run.destinationSize, "decoder count outside [0, DecodedCapacity]");
    return run;
}

// What a codec run gives that every kernel set must give alike.
struct SetOutcome {
    harness::CodecRun run;
    std::string events;  // the observer's calls, written out; empty for a plain run

    bool operator==(const SetOutcome& other) const {
        return run.output == other.run.output && run.count == other.run.count &&
               run.destinationSize == other.run.destinationSize && events == other.events;
    }
};

// The outcome of a plain run, which has no events.
inline SetOutcome Plain(harness::CodecRun run) { return {std::move(run), {}}; }

// `run` once on every kernel set this processor runs and on every emulated
// one (harness::TestedKernelSets, the portable set first), each made the
// one in use in turn: every set must give the portable set's outcome, byte
// for byte and event for event. Returns that outcome; the set in use is
// left as it was.
template <class Run>
SetOutcome OnEverySet(Run&& run) {
    namespace kernels = kvz::kernels;
    const kernels::KernelSet& saved = kernels::ActiveKernels();
    const auto sets = harness::TestedKernelSets();
    kernels::UseKernelsForTesting(*sets[0]);
    const SetOutcome portable = run();
    for (size_t k = 1; k < sets.size(); ++k) {
        kernels::UseKernelsForTesting(*sets[k]);
        const SetOutcome other = run();
        if (!(other == portable)) {
            kernels::UseKernelsForTesting(saved);
            Fail("a kernel set differs from the portable set:",
                 std::string(sets[k]->name) + " gave " + std::to_string(other.run.count) + " bytes, events " +
                     other.events + "\nportable gave " + std::to_string(portable.run.count) + " bytes, events " +
                     portable.events);
        }
    }
    kernels::UseKernelsForTesting(saved);
    return portable;
}

// The observer settings a fuzzer chooses, applied to each of the two
// observers (reference run and codec run) alike.
struct ObserverPlan {
    bool hasStart = true;
    bool hasWorking = true;
    bool hasFinished = true;
    bool yieldAtStart = false;
    bool toggleYieldInWorking = false;  // every working call flips the flag
    bool clearYieldInYield = false;     // a turn of the loop switches yielding off
    int cancelAtWorkingCall = -1;

    // The handler and yield settings from six bits of fuzzer input: set bits
    // 0, 1, 2 leave out start, working, finished; bits 3, 4, 5 set
    // yieldAtStart, toggleYieldInWorking, clearYieldInYield. Other bits are
    // not read.
    static ObserverPlan FromChoices(unsigned bits) {
        ObserverPlan plan;
        plan.hasStart = (bits & 1) == 0;
        plan.hasWorking = (bits & 2) == 0;
        plan.hasFinished = (bits & 4) == 0;
        plan.yieldAtStart = (bits & 8) != 0;
        plan.toggleYieldInWorking = (bits & 16) != 0;
        plan.clearYieldInYield = (bits & 32) != 0;
        return plan;
    }

    void ApplyTo(reference::Observer& observer) const {
        observer.hasStart = hasStart;
        observer.hasWorking = hasWorking;
        observer.hasFinished = hasFinished;
        observer.yieldFlag = yieldAtStart;
        observer.cancelAtWorkingCall = cancelAtWorkingCall;
        if (toggleYieldInWorking) observer.duringWorking = [](reference::Observer& o, int) { o.yieldFlag = !o.yieldFlag; };
        if (clearYieldInYield) observer.duringYield = [](reference::Observer& o) { o.yieldFlag = false; };
    }
};

// The input repeated `times` times, but to no more than about `maxTotal`
// bytes: lets a short fuzzer input reach many checkpoints (one every 4096
// input bytes at most) without making every run slow.
inline std::string Repeated(std::string_view piece, size_t times, size_t maxTotal = 32 * 1024) {
    if (!piece.empty() && piece.size() * times > maxTotal) times = std::max<size_t>(1, maxTotal / piece.size());
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) out.append(piece);
    return out;
}

}  // namespace fuzz
