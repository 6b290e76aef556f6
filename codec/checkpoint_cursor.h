// Where a decoding run may meet a checkpoint: the multiples of 4096 before
// the end of its text, visited in order. The decoder's run, its line loop and
// its scan of text with characters outside the alphabet all walk them with
// this one cursor, so the places are worked out once.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/checkpoint_cursor.h is baseline code: include it before the target region"
#endif

#include <cstddef>

#include "codec/progress.h"

namespace kvz::kernels {

class CheckpointCursor {
public:
    // The place when none is left before the end.
    static constexpr size_t kNone = ~size_t{0};

    // Over a text of n characters; a run that is not observed has no
    // places at all.
    CheckpointCursor(size_t n, bool observed) noexcept : n_(n), last_(observed ? n : 0) {}

    // The place the cursor stands on; kNone past the last.
    size_t next() const noexcept { return next_; }
    bool done() const noexcept { return next_ == kNone; }

    // Whether a checkpoint falls at i if a group begins there.
    static bool IsPlace(size_t i) noexcept { return (i & kMask) == 0; }

    // Moves to the first place at or after i; a place is a multiple of
    // 4096 where a checkpoint falls if a group begins there.
    void SeekFrom(size_t i) noexcept {
        const size_t place = (i + kMask) & ~kMask;
        next_ = place < last_ ? place : kNone;
    }
    // Moves to the place after the current one (which is not kNone).
    void Step() noexcept { next_ = last_ - next_ > kCheckpointSpan ? next_ + kCheckpointSpan : kNone; }

    // The current place, or the end of the text past the last: how far a
    // loop may go before the cursor's place needs a look.
    size_t bound() const noexcept { return next_ < n_ ? next_ : n_; }

private:
    static constexpr size_t kMask = kCheckpointSpan - 1;
    size_t n_;
    size_t last_;  // places lie before this: the end, or 0 when not observed
    size_t next_ = kNone;
};

}  // namespace kvz::kernels
