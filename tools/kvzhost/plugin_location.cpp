/*
 * Settles which path the plug-in is to be loaded from, without loading it. A given path is
 * resolved on its own; otherwise the default candidates are tried in order, and the places tried
 * are gathered for a later message. An error while querying the file system counts as a file that
 * is not there.
 */
#include "plugin_location.h"

#include "platform.h"

#ifndef KVZHOST_PLUGIN_FILE_NAME
#error "the build passes KVZHOST_PLUGIN_FILE_NAME, the plug-in library's file name"
#endif

namespace kvzhost {

std::vector<std::filesystem::path> DefaultPluginCandidates() {
    const std::filesystem::path fileName = KVZHOST_PLUGIN_FILE_NAME;
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path self = platform::ExecutablePath();
    if (!self.empty()) {
        const std::filesystem::path folder = self.parent_path();
        candidates.push_back(folder / fileName);
#ifdef KVZHOST_PLUGIN_DIR_FROM_PROGRAM
        const std::filesystem::path installed = KVZHOST_PLUGIN_DIR_FROM_PROGRAM;
        // A folder of "." would only repeat the first candidate.
        if (installed != ".") candidates.push_back((folder / installed / fileName).lexically_normal());
#endif
        // Normalized as text alone: from /b/tools this gives the file in /b/host.
        candidates.push_back((folder / ".." / "host" / fileName).lexically_normal());
    }
    if (candidates.empty()) candidates.push_back(fileName);
    return candidates;
}

PluginLocation LocatePlugin(const std::optional<std::filesystem::path>& given) {
    std::error_code failed;
    if (given) {
        if (given->has_parent_path()) return {*given, {}};
        // The leading "./" gives the name a folder, which keeps the system's library search out of
        // it.
        const std::filesystem::path here = std::filesystem::path(".") / *given;
        if (std::filesystem::exists(here, failed)) return {here, {}};
        return {*given, "searched " + here.string() + " and the system's library search path"};
    }
    const auto candidates = DefaultPluginCandidates();
    std::string searched;
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, failed)) return {candidate, {}};
        searched += (searched.empty() ? "searched " : ", ") + candidate.string();
    }
    // front() relies on the candidate list never being empty.
    return {candidates.front(), searched};
}

}  // namespace kvzhost
