/*
 * Builds candidate paths from the running program's own folder and build-time macros, then picks
 * the first that is a regular file.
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
        // A "." would repeat the candidate above. Normalizing is purely textual: /opt/bin with
        // ../lib gives /opt/lib, symlinks not followed.
        if (installed != ".") candidates.push_back((folder / installed / fileName).lexically_normal());
#endif
        candidates.push_back((folder / ".." / "host" / fileName).lexically_normal());
    }
#ifdef KVZHOST_PLUGIN_BUILD_PATH
    candidates.emplace_back(KVZHOST_PLUGIN_BUILD_PATH);
#endif
    // Keeps the list non-empty, which front() in DefaultPluginPath relies on.
    if (candidates.empty()) candidates.push_back(fileName);
    return candidates;
}

std::filesystem::path DefaultPluginPath() {
    const auto candidates = DefaultPluginCandidates();
    for (const auto& candidate : candidates) {
        // With an error code the check does not throw, so an unreadable folder counts as a miss
        // and the search goes on.
        std::error_code failed;
        if (std::filesystem::is_regular_file(candidate, failed)) return candidate;
    }
    return candidates.front();
}

}  // namespace kvzhost
