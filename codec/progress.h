// The observer of a codec run: start, progress at checkpoints, the end, and
// a flag that asks the run to give the caller's event loop a turn.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/progress.h is baseline code: include it before the target region"
#endif

#include <cstddef>
#include <cstdint>

namespace kvz {

// A checkpoint falls where a group begins at an input index i with
// (i & kProgressMask) == 0.
inline constexpr int32_t kProgressMask = 4095;
// The input index from one place where a checkpoint may fall to the next.
inline constexpr size_t kCheckpointSpan = static_cast<size_t>(kProgressMask) + 1;

// Every member may be null: an absent handler is not called, an absent yield
// flag counts as false. The flag is read afresh at every checkpoint, so a
// handler (or the caller's event loop) may change it during a run.
struct ProgressSink {
    void* context = nullptr;
    void (*start)(void* context) noexcept = nullptr;
    // Returns true to stop the run.
    bool (*working)(void* context, double fraction) noexcept = nullptr;
    void (*finished)(void* context, bool canceled) noexcept = nullptr;
    const volatile unsigned char* yieldFlag = nullptr;
    // Gives the caller's event loop one turn; called at a checkpoint when the
    // yield flag is true, whether or not working is present.
    void (*yieldToHost)(void* context) noexcept = nullptr;
};

}  // namespace kvz
