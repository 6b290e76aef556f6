// The start, checkpoint and end steps that an observed reference run adds to
// a plain one. With no observer every step does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "reference_codec.h"

namespace reference::detail {

inline void RunStart(Observer* observer) {
    if (observer != nullptr && observer->hasStart) observer->OnStart();
}

// The checkpoint test at the top of the group that begins at index i of an
// n-byte input. Returns true when the run must stop (finished(true) has then
// been called).
inline bool RunCheckpoint(Observer* observer, int64_t i, int64_t n) {
    if (observer == nullptr || (i & kProgressMask) != 0) return false;
    if (observer->yieldFlag) observer->OnYield();
    if (observer->hasWorking && observer->OnWorking(static_cast<double>(i) / static_cast<double>(n))) {
        if (observer->hasFinished) observer->OnFinished(true);
        return true;
    }
    return false;
}

// Every end other than a stop.
inline void RunDone(Observer* observer) {
    if (observer != nullptr && observer->hasFinished) observer->OnFinished(false);
}

// What an observed run returns: its output when it went to its end, nothing
// and `canceled` when it was stopped.
inline ObservedResult Outcome(bool completed, std::string output) {
    ObservedResult result;
    if (!completed) {
        result.canceled = true;
        return result;
    }
    result.count = static_cast<int32_t>(output.size());
    result.output = std::move(output);
    return result;
}

// The 6-bit value of an alphabet character, found by searching the alphabet;
// -1 for a character outside it ("=" included).
inline int AlphabetValue(unsigned char c) {
    for (int v = 0; v < 64; ++v) {
        if (static_cast<unsigned char>(kAlphabet[v]) == c) return v;
    }
    return -1;
}

inline char AlphabetChar(unsigned v) {
    return kAlphabet[v & 0x3F];
}

}  // namespace reference::detail
