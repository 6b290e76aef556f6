// kvzhost: loads the Base64 plug-in into the stand-in host and lists what it
// registers or runs it over a file, as a host program would.

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "platform.h"
#include "usage.h"

int main(int argc, char** argv) {
    using namespace kvzhost;
    platform::UseBinaryStandardStreams();
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        const Command usageOf = parsed.habitForm ? Command::None : parsed.command;
        if (!parsed.line) {
            std::fprintf(stderr, "kvzhost: %s\n%s\n", parsed.error.c_str(), UsageLine(usageOf).c_str());
            return kExitUsage;
        }
        const CommandLine& line = *parsed.line;
        if (line.help) {
            std::fputs(HelpText(usageOf).c_str(), stdout);
            return kExitDone;
        }
        if (line.version) {
            std::fputs(VersionText().c_str(), stdout);
            return kExitDone;
        }
        switch (line.command) {
            case Command::Inspect: return RunInspect(line);
            case Command::Encode:
            case Command::Decode: return RunEncodeOrDecode(line);
            case Command::None: break;
        }
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& failure) {
        return Fail(failure.what());
    }
    return kExitError;
}
