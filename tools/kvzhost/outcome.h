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
        Interrupted,  // a signal that stops a run (Ctrl-C); `message` says what was written by then
        Failed,       // `message` says what and why
        ReaderGone,   // the reader of standard output went away: nothing to say
        Cancelled,    // ended because the run was aborted: the step that aborted it says why
    };
    Kind kind = Kind::Done;
    std::string message;
    // A bad command line: the help to point at ("kvzhost --help").
    std::string tryHelp;
    // Interrupted: the signal's number (SIGINT for Ctrl-C).
    int signal = 0;

    static Outcome Done() { return {}; }
    static Outcome Interrupted(int signal) { return {Kind::Interrupted, {}, {}, signal}; }
    static Outcome Failed(std::string message) { return {Kind::Failed, std::move(message), {}, 0}; }
    static Outcome ReaderGone() { return {Kind::ReaderGone, {}, {}, 0}; }
    static Outcome Cancelled() { return {Kind::Cancelled, {}, {}, 0}; }

    bool IsDone() const noexcept { return kind == Kind::Done; }
};

}  // namespace kvzhost
