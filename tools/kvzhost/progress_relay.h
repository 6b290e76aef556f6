// The one place a run's progress goes: the counts of the input done and,
// when it is shown, the display they move. The plug-in's events for the
// piece being coded come here, and so does the clock's tick while the
// coding thread waits for the other stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "channel.h"
#include "plugin_codec.h"
#include "progress.h"

namespace kvzhost {

class ProgressRelay final : public RunObserver {
public:
    // `stopAsked`: whether the run was asked to stop, the answer to each
    // Working event.
    explicit ProgressRelay(std::function<bool()> stopAsked) : stopAsked_(std::move(stopAsked)) {}

    // Shows progress from now on (ProgressBar's arguments).
    void Show(std::string label, long long total, bool terminal) { bar_.emplace(std::move(label), total, terminal); }
    // For the waits of the coding thread: keeps the display's clock going,
    // or null when nothing is shown.
    const Tick* Waiting() const noexcept { return bar_ ? &tick_ : nullptr; }

    // A piece of `bytes` bytes of input is being coded; then it is done.
    void Begin(std::size_t bytes) noexcept { pieceBytes_ = bytes; }
    void Done() {
        in_ += pieceBytes_;
        pieceBytes_ = 0;
        Display(in_);
    }
    uint64_t In() const noexcept { return in_; }

    // The line at 100% and the summary, for a run that went through; the
    // line wiped in any case, for any message that follows.
    void Finish(bool done, uint64_t out) {
        if (done && bar_) bar_->Finish(in_, out);
        bar_.reset();
    }

    // The fraction of the piece being coded that is done; true asks the run to stop.
    bool Working(double fraction) override {
        Display(in_ + static_cast<uint64_t>(fraction * static_cast<double>(pieceBytes_)));
        return stopAsked_();
    }
    // The host's loop turn, where a host program redraws its window: the
    // display is kept fresh there too.
    void Yielded() override { Display(shown_); }

private:
    void Display(uint64_t done) {
        shown_ = done;
        if (bar_) bar_->Update(done);
    }

    std::function<bool()> stopAsked_;
    std::optional<ProgressBar> bar_;
    Tick tick_{[this] { Display(shown_); }};
    uint64_t in_ = 0;             // input of the pieces coded and handed on
    std::size_t pieceBytes_ = 0;  // the piece being coded
    uint64_t shown_ = 0;          // what the display shows
};

}  // namespace kvzhost
