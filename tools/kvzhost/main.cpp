// kvzhost: loads the Base64 plug-in into the stand-in host and lists what it
// registers or runs it over a file, as a host program would.

#include <csignal>
#include <cstdio>
#include <new>

#include "files.h"
#include "inspect.h"
#include "options.h"
#include "outcome.h"
#include "platform.h"
#include "stream.h"

namespace {

using kvzhost::Outcome;

enum ExitStatus : int {
    kExitDone = 0,
    kExitError = 1,         // a failure, a bad command line included, as in base64
    kExitBySignal = 128,    // + the signal's number, as a shell reports a run a signal ended (130: Ctrl-C)
};

// How the message names a signal that stopped the run.
const char* SignalName(int signal) noexcept {
    switch (signal) {
        case SIGINT: return "Ctrl-C";
        case SIGTERM: return "SIGTERM";
#ifdef SIGHUP
        case SIGHUP: return "SIGHUP";
#endif
        default: return "a signal";
    }
}

Outcome Run(int argc, char** argv) {
    using namespace kvzhost;
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.outcome.IsDone()) return parsed.outcome;
    const CommandLine& line = parsed.line;
    const Command helpOf = line.habitForm ? Command::None : line.command;
    if (line.help) return WriteStandardOutput(HelpText(helpOf));
    if (line.version) return WriteStandardOutput(VersionText());
    return line.command == Command::Inspect ? RunInspect(line) : RunEncodeOrDecode(line);
}

// The one place where how the run ended becomes what the user sees and the
// exit status.
int Report(const Outcome& outcome) noexcept {
    switch (outcome.kind) {
        case Outcome::Kind::Done: return kExitDone;
        case Outcome::Kind::ReaderGone: return kExitError;  // the reader went away: nothing to say
        case Outcome::Kind::Cancelled: return kExitError;      // said by the step that aborted the run
        case Outcome::Kind::Interrupted:
            // At the start of the line: over the ^C the terminal echoed.
            std::fprintf(stderr, "%skvzhost: stopped by %s; %s\n", kvzhost::platform::StderrIsTerminal() ? "\r" : "",
                         SignalName(outcome.signal), outcome.message.empty() ? "nothing written" : outcome.message.c_str());
            return kExitBySignal + outcome.signal;
        case Outcome::Kind::Failed: break;
    }
    if (!outcome.message.empty()) std::fprintf(stderr, "kvzhost: %s\n", outcome.message.c_str());
    if (!outcome.tryHelp.empty()) std::fprintf(stderr, "Try '%s' for more information.\n", outcome.tryHelp.c_str());
    return kExitError;
}

}  // namespace

int main(int argc, char** argv) {
    kvzhost::platform::ClaimStandardDescriptors();
    kvzhost::platform::UseBinaryStandardStreams();
    kvzhost::platform::PrepareWriteSignals();
    Outcome outcome;
    try {
        outcome = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        outcome = Outcome::Failed("out of memory");
    } catch (const std::exception& failure) {
        outcome = Outcome::Failed(failure.what());
    }
    return Report(outcome);
}
