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
        Stopped,     // Ctrl-C; `message` says what was written by then
        Failed,      // `message` says what and why
        BrokenPipe,  // the reader of standard output went away: nothing to say
        Halted,      // ended because the run was stopped: the step that stopped it says why
    };
    Kind kind = Kind::Done;
    std::string message;
    // A bad command line: the help to point at ("kvzhost --help").
    std::string tryHelp;

    static Outcome Ok() { return {}; }
    static Outcome Stop(std::string written = {}) { return {Kind::Stopped, std::move(written), {}}; }
    static Outcome Fail(std::string message) { return {Kind::Failed, std::move(message), {}}; }
    static Outcome Pipe() { return {Kind::BrokenPipe, {}, {}}; }
    static Outcome Halted() { return {Kind::Halted, {}, {}}; }

    bool Done() const noexcept { return kind == Kind::Done; }
};

}  // namespace kvzhost
