// The plug-in loaded into a new stand-in host, and the check that it
// registers KVZBase64Plugin's interface exactly (kvzhost calls the entry
// points with the C types those declarations stand for).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outcome.h"
#include "plugin_location.h"
#include "standin/standin.h"

namespace kvzhost {

// A plug-in loaded into a new stand-in host, or why it was not.
struct LoadedPlugin {
    std::unique_ptr<standin::Host> host;
    Outcome outcome;
};
LoadedPlugin LoadPlugin(const PluginLocation& location);
// Loads it and checks its registration: what encode and decode need.
LoadedPlugin LoadCheckedPlugin(const PluginLocation& location);

// Every way in which `registered` differs from the expected registration, as
// readable messages; empty when it matches.
std::vector<std::string> InterfaceDifferences(const standin::Registration& registered);

}  // namespace kvzhost
