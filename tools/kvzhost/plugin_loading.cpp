#include <cstdio>

#include "commands.h"
#include "plugin_location.h"

namespace kvzhost {

int Fail(const std::string& message) {
    std::fprintf(stderr, "kvzhost: %s\n", message.c_str());
    std::fflush(stderr);
    return kExitError;
}

std::filesystem::path PluginPath(const CommandLine& line) {
    return line.plugin ? *line.plugin : DefaultPluginPath();
}

std::unique_ptr<standin::Host> LoadPlugin(const std::filesystem::path& path) {
    std::string error;
    // Inputs may be as large as a host string can hold: no second copy of
    // every string just to check that the plug-in left it alone.
    standin::Options options;
    options.checkStringBytes = false;
    auto host = standin::Host::Load(path.string(), options, &error);
    if (!host) Fail("cannot load plug-in '" + path.string() + "': " + (error.empty() ? "unknown reason" : error));
    return host;
}

}  // namespace kvzhost
