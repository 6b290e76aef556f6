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
        if (!parsed.line) {
            std::fprintf(stderr, "kvzhost: %s\n%s\n", parsed.error.c_str(), UsageLine(parsed.command).c_str());
            return kExitUsage;
        }
        const CommandLine& line = *parsed.line;
        if (line.help) {
            std::fputs(HelpText(line.command).c_str(), stdout);
            return kExitDone;
        }
        switch (line.command) {
            case Command::Inspect: return RunInspect(line);
            case Command::Encode:
            case Command::Decode: return RunEncodeOrDecode(line);
            case Command::None:
                if (line.version) {
                    std::fputs(VersionText().c_str(), stdout);
                    return kExitDone;
                }
                std::fprintf(stderr, "kvzhost: no command given\n%s\n", UsageLine(Command::None).c_str());
                return kExitUsage;
        }
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& failure) {
        return Fail(failure.what());
    }
    return kExitError;
}
