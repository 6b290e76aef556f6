// The command line of kvzhost (GNU getopt_long, as coreutils parses its own),
// its help texts, and the C escapes of --break and of what inspect shows.
// Besides the commands inspect, encode and decode, the forms of coreutils
// base64 work: "kvzhost [FILE]" encodes, "-d" decodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "outcome.h"

namespace kvzhost {

enum class Command { None, Inspect, Encode, Decode };

enum class ProgressMode {
    Auto,  // shown when stderr is a terminal and the input is over 4 MiB
    On,
    Off,
};

struct CommandLine {
    Command command = Command::None;  // Encode or Decode also for base64's form
    bool habitForm = false;           // no command word: base64's form
    bool help = false;
    bool version = false;
    std::optional<std::filesystem::path> plugin;
    std::optional<std::filesystem::path> input;   // none: standard input
    std::optional<std::filesystem::path> output;  // none: standard output
    int32_t wrap = 76;                            // encode: characters per line, 0 = no breaks
    std::string breakBytes = "\n";                // encode: the break string, escapes resolved
    bool finalBreak = true;                       // encode: end a non-empty text with a break, as base64 does
    bool strict = false;                          // decode: every leniency is an error
    ProgressMode progress = ProgressMode::Auto;
    bool yield = false;
};

// `argc`/`argv` as main has them. A bad command line gives a failed Outcome
// that says what was wrong, in base64's words.
struct ParsedCommandLine {
    CommandLine line;
    Outcome outcome;
};
ParsedCommandLine ParseCommandLine(int argc, char** argv);

// The --help text of `command` (None: the program) and "kvzhost 1.0.0".
std::string HelpText(Command command);
std::string VersionText();

// Turns `\r`, `\n`, `\t`, `\\` and `\xHH` (exactly two hex digits) into the
// bytes they stand for; every other character stands for itself. Returns
// std::nullopt and a reason in `error` for any other backslash sequence, so
// that a typo such as `\m` is reported instead of silently kept.
std::optional<std::string> ParseCEscapes(std::string_view text, std::string* error);

// The reverse for display: control characters, backslash and bytes of 0x80
// and above become escapes; printable ASCII is kept as it is.
std::string EscapeForDisplay(std::string_view bytes);

}  // namespace kvzhost
