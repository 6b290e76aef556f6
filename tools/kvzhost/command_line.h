// The command line of kvzhost, parsed (with CLI11) into what the commands
// need. Besides the commands inspect, encode and decode, the forms of
// coreutils base64 work: "kvzhost [FILE]" encodes, "-d" decodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "input_reader.h"

namespace kvzhost {

enum class Command { None, Inspect, Encode, Decode };

enum class ProgressMode {
    Auto,  // shown when stderr is a terminal and the input is over 4 MiB
    On,
    Off,
};

struct CommandLine {
    Command command = Command::None;
    bool habitForm = false;  // no command word: base64's form
    bool help = false;
    bool version = false;
    std::optional<std::filesystem::path> plugin;
    InputSource input;
    std::optional<std::filesystem::path> output;  // none: standard output
    int32_t wrap = 76;                             // encode: characters per line, 0 = no breaks
    std::string breakBytes = "\n";                 // encode: the break string, escapes resolved
    bool finalBreak = true;                        // encode: end a non-empty text with a break, as base64 does
    bool strict = false;                           // decode: passed-over garbage is an error
    ProgressMode progress = ProgressMode::Auto;
    bool yield = false;
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;  // none: a usage error
    std::string error;                // what was wrong
    Command command = Command::None;  // the command the error belongs to, for its usage line
    bool habitForm = false;
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace kvzhost
