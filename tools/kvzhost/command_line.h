// The command line of kvzhost, parsed into what the commands need.
//
//   kvzhost [--help | --version]
//   kvzhost inspect [--plugin PATH]
//   kvzhost encode [FILE|-] [-o OUT] [-w N | --wrap N] [--break STR]
//                  [--progress | --no-progress] [--yield] [--plugin PATH]
//   kvzhost decode [FILE|-] [-o OUT] [--progress | --no-progress] [--yield] [--plugin PATH]
//
// Options with a value take it as the next word or after "=" (--wrap=64);
// short ones also joined (-w64, -oOUT). "--" ends the options.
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
    bool help = false;
    bool version = false;
    std::optional<std::filesystem::path> plugin;
    InputSource input;
    std::optional<std::filesystem::path> output;  // none: standard output
    int32_t wrap = 76;                             // encode: break position, 0 = no breaks
    std::string breakBytes = "\r\n";               // encode: the break string, escapes resolved
    ProgressMode progress = ProgressMode::Auto;
    bool yield = false;
};

struct ParsedCommandLine {
    std::optional<CommandLine> line;  // none: a usage error
    std::string error;                // what was wrong
    Command command = Command::None;  // the command the error belongs to, for its usage line
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace kvzhost
