// Where a decoding run meets its checkpoints: the multiples of 4096 before
// the end of its text where a group begins, in order. Every loop of the
// decoder tells this one meter where it has got to; the meter meets each
// place exactly once, passes those where no group begins, and says when the
// run must stop.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/checkpoint_meter.h is baseline code: include it before the target region"
#endif

#include <cstddef>

#include "codec/observed_run.h"
#include "codec/progress.h"

namespace kvz::kernels {

class CheckpointMeter {
public:
    // The place when none is left before the end.
    static constexpr size_t kNone = ~size_t{0};

    // Over a text of n characters; a run that is not observed has no
    // places at all.
    CheckpointMeter(size_t n, const ObservedRun& run) noexcept
        : n_(n), last_(run.observed() ? n : 0), next_(last_ > 0 ? 0 : kNone), run_(run) {}

    // The first place neither met nor passed; kNone when none is left.
    size_t next() const noexcept { return next_; }
    bool done() const noexcept { return next_ == kNone; }

    // That place, or the end of the text past the last: how far a loop may
    // go before the place needs a look.
    size_t bound() const noexcept { return next_ < n_ ? next_ : n_; }

    // Whether a multiple of 4096 is i.
    static bool IsPlace(size_t i) noexcept { return (i & kMask) == 0; }

    // The place after `place` (kNone past the last), without moving.
    size_t After(size_t place) const noexcept { return last_ - place > kCheckpointSpan ? place + kCheckpointSpan : kNone; }

    // The loops have gone to i: the places before it that were not met are
    // passed (no group began there). Never moves back.
    void PassBefore(size_t i) noexcept {
        if (next_ >= i) return;
        const size_t place = (i + kMask) & ~kMask;
        next_ = place < last_ ? place : kNone;
    }

    // No group begins at next(): passes it.
    void Pass() noexcept { next_ = After(next_); }

    // A group begins at i: the checkpoint is met if i is the next place
    // (once; a place met or passed is not met again). True when the run
    // must stop (the sink has then been told).
    bool Meet(size_t i) noexcept {
        if (i != next_) return false;
        next_ = After(i);
        return run_.Checkpoint(i, n_);
    }

private:
    static constexpr size_t kMask = kCheckpointSpan - 1;
    size_t n_;
    size_t last_;  // places lie before this: the end, or 0 when not observed
    size_t next_;
    ObservedRun run_;
};

}  // namespace kvz::kernels
