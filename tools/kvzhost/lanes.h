// How the steps of a stream (read, a decode's cut, code, write) share the
// threads the run has: in lanes, each a run of consecutive steps on one
// thread, that hand each piece on to the next lane through a channel. With
// as many threads as steps each step has a thread of its own; with one, a
// single lane takes every piece through all of them in turn.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "channel.h"
#include "outcome.h"
#include "stage.h"

namespace kvzhost {

// One step's work on one piece.
template <typename Piece>
using Step = std::function<Outcome(Piece&)>;

// Where each of at most `lanes` lanes begins among `steps` steps, in order
// (as many as there are, fewer where the steps allow no more): the first
// lane ends after the first step (reading, which alone takes as long as cat
// takes), the next after the step that codes (writing, which to a file takes
// longer than coding), then the others from the last step on. The step
// before the coding one (a decode's cut) stays with it: a lane of its own
// would move every piece from one core's cache to another's once more,
// which takes longer than the cut (bench/README.md).
std::vector<std::size_t> LaneStarts(std::size_t steps, std::size_t codeStep, std::size_t lanes);

template <typename Piece>
struct Lane {
    std::vector<const Step<Piece>*> steps;
    Channel<Piece>* in = nullptr;   // null: the first lane, whose first step makes the piece
    Channel<Piece>* out = nullptr;  // null: the last lane
    const Tick* waiting = nullptr;  // called while the lane waits for a piece or for room
};

// Takes every piece through the lane's steps until the last piece or a
// step that does not end as done.
template <typename Piece>
Outcome RunLane(const Lane<Piece>& lane) {
    for (;;) {
        std::optional<Piece> piece = lane.in != nullptr ? lane.in->Take(lane.waiting) : std::optional<Piece>(std::in_place);
        if (!piece) return Outcome::Cancelled();
        for (const Step<Piece>* step : lane.steps) {
            if (Outcome outcome = (*step)(*piece); !outcome.IsDone()) return outcome;
        }
        const bool last = piece->last;
        if (lane.out != nullptr && !lane.out->Put(std::move(*piece), lane.waiting)) return Outcome::Cancelled();
        if (last) return Outcome::Done();
    }
}

// A stage thread started before it is given its work, so that a run can
// plan its lanes for the threads it got: where a thread cannot be started,
// the run goes on with fewer.
class ParkedStage {
public:
    explicit ParkedStage(RunAbort& abort) : stage_(abort) {}
    // A thread never given work is told to end and joined here: it ends at
    // once, and its going is no abort of the run (a run that ends early,
    // with the reason it returns, would otherwise report the abort instead).
    // One that was given work is aborted and joined by its stage.
    ~ParkedStage() {
        if (gave_) return;
        Give({});
        stage_.Join();
    }
    ParkedStage(const ParkedStage&) = delete;
    ParkedStage& operator=(const ParkedStage&) = delete;

    // The thread, waiting for its work.
    Outcome Start() {
        work_ = given_.get_future();
        return stage_.Start([this]() -> Outcome {
            const std::function<Outcome()> body = work_.get();
            return body ? body() : Outcome::Done();
        });
    }
    // Its work (none: it ends at once); only the first call counts.
    void Give(std::function<Outcome()> body) {
        if (gave_) return;
        gave_ = true;
        given_.set_value(std::move(body));
    }
    Outcome Join() { return stage_.Join(); }

private:
    std::promise<std::function<Outcome()>> given_;
    std::future<std::function<Outcome()>> work_;
    bool gave_ = false;
    Stage stage_;  // goes first, when its thread has its work
};

}  // namespace kvzhost
