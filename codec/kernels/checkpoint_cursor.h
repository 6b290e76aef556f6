// Where an observed decoding step stands against the checkpoints of the
// whole text. The vector loops tell it what they have decoded; it works out
// whether a group ended at a checkpoint on the way and, if so, reports it.
// Scalar code only, so that any kernel set can inline it.
#pragma once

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

    // The first index past what has been passed where a checkpoint may fall.
    size_t Next() const noexcept { return next_; }

    // The first index past `index` where a checkpoint may fall. Those up to
    // `index` must have been passed, or lie where no group ends.
    size_t NextAfter(size_t index) noexcept {
        if (next_ <= index) next_ += ((index - next_) / kCheckpointSpan + 1) * kCheckpointSpan;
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

    // The text up to `at` was scanned block by block, with `open`
    // alphabet characters of an unfinished group before `at`. For each
    // checkpoint on the way, countAlphabet(from, to) gives the alphabet
    // characters in text[from, to) and isAlphabet(index) tells one character,
    // so that the group count there is found from the one at `at`. True when
    // the run must stop.
    template <typename CountAlphabet, typename IsAlphabet>
    bool PassScanned(size_t at, size_t open, CountAlphabet countAlphabet, IsAlphabet isAlphabet) noexcept {
        for (; next_ <= at; next_ += kCheckpointSpan) {
            if (next_ >= length_) continue;
            // Unsigned arithmetic keeps the count right modulo four.
            const bool groupEnds = isAlphabet(next_ - 1) && ((open - countAlphabet(next_, at)) & 3) == 0;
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

// Where an observed encoding step stands against the checkpoints: one
// before every group whose index in the whole run is a multiple of
// kCheckpointSpan, reported as the index of its first source byte.
class GroupCheckpoints {
public:
    // `groups`: the groups of the step; the one past them is the driver's.
    GroupCheckpoints(const StepCheckpoints& hook, size_t groups) noexcept
        : hook_(hook), groups_(groups), next_(kCheckpointSpan - hook.base % kCheckpointSpan) {}

    // Whether a checkpoint falls among the first `done` groups (or right
    // after them): the one test the loops make.
    bool Due(size_t done) const noexcept { return next_ <= done; }

    // The group before which the next checkpoint falls.
    size_t Next() const noexcept { return next_; }

    // The first `done` groups are encoded: reports the checkpoints among
    // them. True when the run must stop.
    bool PassTo(size_t done) noexcept {
        for (; next_ <= done && next_ < groups_; next_ += kCheckpointSpan) {
            if (hook_.reached(hook_.context, 3 * (hook_.base + next_))) return true;
        }
        return false;
    }

private:
    const StepCheckpoints& hook_;
    size_t groups_;
    size_t next_;
};

// The same calls for a plain step: nothing to report, and no code.
struct NoCheckpoints {
    static constexpr bool Due(size_t) noexcept { return false; }
    static constexpr bool PassTo(size_t) noexcept { return false; }
    static constexpr bool PassGroups(size_t, size_t) noexcept { return false; }
    template <typename CountAlphabet, typename IsAlphabet>
    static constexpr bool PassScanned(size_t, size_t, CountAlphabet, IsAlphabet) noexcept {
        return false;
    }
};

}  // namespace kvz::kernels
