// The three places where an observed run differs from a plain one: the start,
// the checkpoints, and the end. Both drivers use it; with no sink every call
// is a no-op test of one pointer.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/observed_run.h is baseline code: include it before the target region"
#endif

#include <cstddef>
#include <cstdint>

#include "codec/progress.h"

namespace kvz {

class ObservedRun {
public:
    explicit ObservedRun(const ProgressSink* sink) noexcept : sink_(sink) {}

    bool observed() const noexcept { return sink_ != nullptr; }

    void Start() const noexcept {
        if (sink_ && sink_->start) sink_->start(sink_->context);
    }

    // Called where a group begins at input index i with (i & kProgressMask)
    // == 0. Gives the caller's loop its turn when asked, reports i / n, and
    // returns true when the run must stop (finished has then been told).
    bool Checkpoint(size_t i, size_t n) const noexcept {
        if (sink_->yieldFlag && *sink_->yieldFlag != 0 && sink_->yieldToHost) sink_->yieldToHost(sink_->context);
        // Both are at most a run's length, an int32_t, so the signed
        // conversions (one instruction each) give the same exact values.
        const double fraction = static_cast<double>(static_cast<int32_t>(i)) / static_cast<double>(static_cast<int32_t>(n));
        if (sink_->working && sink_->working(sink_->context, fraction)) {
            if (sink_->finished) sink_->finished(sink_->context, true);
            return true;
        }
        return false;
    }

    // Every end other than a stop.
    void Done() const noexcept {
        if (sink_ && sink_->finished) sink_->finished(sink_->context, false);
    }

private:
    const ProgressSink* sink_;
};

}  // namespace kvz
