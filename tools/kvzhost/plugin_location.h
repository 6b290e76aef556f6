// Where kvzhost finds the plug-in when --plugin is not given. The one place
// that knows the library's file name (KVZBase64Plugin.so here, .dll in a
// Win32 build; the build system passes the name of the target it built).
#pragma once

#include <filesystem>
#include <vector>

namespace kvzhost {

// The places tried, in order: beside the program (the DLL beside the EXE on
// Windows, installed or built), the plug-in folder of an installed layout
// (../lib/ from bin/), the build tree's host/ folder next to the program's
// folder, and the path the plug-in was built at.
std::vector<std::filesystem::path> DefaultPluginCandidates();

// The first candidate that exists; if none does, the first candidate, so
// that the error names the place the plug-in was expected.
std::filesystem::path DefaultPluginPath();

}  // namespace kvzhost
