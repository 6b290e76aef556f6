// Where an observed decoding step stands against the checkpoints of the
// whole text. The vector loops tell it what they have decoded; it works out
// whether a group ended at a checkpoint on the way and, if so, reports it.
// Scalar code only, so that any kernel set can inline it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/kernels/kernels.h"

namespace kvz::kernels {

class CheckpointCursor {
public:
    // `length`: where the whole text ends, counted from the step's text[0].
    CheckpointCursor(const StepCheckpoints& hook, size_t length) noexcept
        : hook_(hook), length_(length), next_(kCheckpointSpan - hook.base % kCheckpointSpan) {}

    // Whether a checkpoint may fall at or before `index`: the one test the
    // fast loops make.
    bool Due(size_t index) const noexcept { return next_ <= index; }

    // The first index past `index` where a checkpoint may fall. Those up to
    // `index` must have been passed, or lie where no group ends.
    size_t NextAfter(size_t index) noexcept {
        while (next_ <= index) next_ += kCheckpointSpan;
        return next_;
    }

    // Whole groups of alphabet characters were decoded from `from`, where a
    // group begins, to `to`. Nothing ends a group elsewhere between the last
    // call and `to`. True when the run must stop.
    bool PassGroups(size_t from, size_t to) noexcept {
        for (; next_ <= to; next_ += kCheckpointSpan) {
            if (next_ > from && ((next_ - from) & 3) == 0 && next_ < length_ && Report()) return true;
        }
        return false;
    }

    // The 32 characters at `at` were scanned; `alphabet` has a bit for each
    // alphabet character among them, and `open` alphabet characters of an
    // unfinished group came before them. True when the run must stop.
    bool PassBlock(size_t at, uint32_t alphabet, size_t open) noexcept {
        for (; next_ <= at + 32; next_ += kCheckpointSpan) {
            if (next_ <= at || next_ >= length_) continue;
            const size_t k = next_ - at;  // 1 to 32 characters of the block lie before it
            const uint32_t before = k == 32 ? alphabet : alphabet & ((uint32_t{1} << k) - 1);
            const bool groupEnds = ((alphabet >> (k - 1)) & 1) != 0 && ((open + std::popcount(before)) & 3) == 0;
            if (groupEnds && Report()) return true;
        }
        return false;
    }

private:
    bool Report() const noexcept { return hook_.reached(hook_.context, hook_.base + next_); }

    const StepCheckpoints& hook_;
    size_t length_;
    size_t next_;  // the first index past what has been passed where a checkpoint may fall
};

// The same calls for a plain step: nothing to report, and no code.
struct NoCheckpoints {
    static constexpr bool Due(size_t) noexcept { return false; }
    static constexpr bool PassGroups(size_t, size_t) noexcept { return false; }
    static constexpr bool PassBlock(size_t, uint32_t, size_t) noexcept { return false; }
};

}  // namespace kvz::kernels
