// The commands of kvzhost. Each returns the program's exit status.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "command_line.h"
#include "standin/standin.h"

namespace kvzhost {

enum ExitStatus : int {
    kExitDone = 0,
    kExitError = 1,
    kExitUsage = 2,
    kExitInterrupted = 130,  // 128 + SIGINT, as a shell reports a run stopped by Ctrl-C
};

int RunInspect(const CommandLine& line);
int RunEncodeOrDecode(const CommandLine& line);

// Shared by the commands: one "kvzhost: ..." line on stderr; returns kExitError.
int Fail(const std::string& message);

// The plug-in the command line names, or the default one.
std::filesystem::path PluginPath(const CommandLine& line);

// Loads the plug-in into a new stand-in host; on failure says so and
// returns null.
std::unique_ptr<standin::Host> LoadPlugin(const std::filesystem::path& path);

}  // namespace kvzhost
