// How one step of a run ended: reading, coding, writing, the whole command.
// The reader, the writer and the codec all return it; main.cpp alone turns
// it into the message and the exit status.
#pragma once

#include <string>
#include <utility>

namespace kvzhost {

struct Outcome {
    enum class Kind {
        Done,
        Interrupted,  // Ctrl-C; `message` says what was written by then
        Failed,       // `message` says what and why
        ReaderGone,   // the reader of standard output went away: nothing to say
        Cancelled,    // ended because the run was aborted: the step that aborted it says why
    };
    Kind kind = Kind::Done;
    std::string message;
    // A bad command line: the help to point at ("kvzhost --help").
    std::string tryHelp;

    static Outcome Done() { return {}; }
    static Outcome Interrupted(std::string written = {}) { return {Kind::Interrupted, std::move(written), {}}; }
    static Outcome Failed(std::string message) { return {Kind::Failed, std::move(message), {}}; }
    static Outcome ReaderGone() { return {Kind::ReaderGone, {}, {}}; }
    static Outcome Cancelled() { return {Kind::Cancelled, {}, {}}; }

    bool IsDone() const noexcept { return kind == Kind::Done; }
};

}  // namespace kvzhost
