// Where kvzhost finds the plug-in: --plugin's path, or the places beside the
// program, of an installed layout and of a build tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kvzhost {

// The places tried when --plugin is not given, in order: beside the program
// (the DLL beside the EXE on Windows, installed or built), the plug-in folder
// of an installed layout (../lib/ from bin/), and the build tree's host/
// folder next to the program's folder. No path of the build machine is
// kept in the program.
std::vector<std::filesystem::path> DefaultPluginCandidates();

// Where the plug-in is loaded from, and, for the message when it does not
// load, every place that was searched.
struct PluginLocation {
    std::filesystem::path path;
    std::string searched;  // empty: the path as given, nothing searched
};
// `given` with a folder in it is taken as it is; a bare file name
// (--plugin myplug.so) is a file in the working directory when there is
// one there, as a path on a command line is read, else the name for the
// system's library search. Without `given`, the first default candidate
// that exists (the first when none does).
PluginLocation LocatePlugin(const std::optional<std::filesystem::path>& given);

}  // namespace kvzhost
