// Where kvzhost finds the plug-in when --plugin is not given. The one place
// that knows the library's file name (KVZBase64Plugin.so here, .dll in a
// Win32 build; the build system passes the name of the target it built).
#pragma once

#include <filesystem>
#include <vector>

namespace kvzhost {

// The places tried, in order: beside the program (an installed layout, and
// the DLL beside the EXE on Windows), the build tree's host/ folder next to
// the program's folder, and the path the plug-in was built at.
std::vector<std::filesystem::path> DefaultPluginCandidates();

// The first candidate that exists; if none does, the first candidate, so
// that the error names the place the plug-in was expected.
std::filesystem::path DefaultPluginPath();

}  // namespace kvzhost
