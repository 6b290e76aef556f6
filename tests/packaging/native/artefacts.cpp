/*
 * Supplies the checks with their inputs: a path is taken from the environment, and the file at
 * that path is then read into memory.
 */
#include "artefacts.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace kvz::package_checks {

std::optional<std::string> ArtefactPath(const char* name) {
    const char* value = std::getenv(name);
    // An empty value counts as unset, so no caller goes on with an empty path.
    if (value == nullptr || *value == '\0') {
        ADD_FAILURE() << name << " is not set: run these checks through CTest in the win32 build";
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Binary mode keeps every byte as stored, which size and checksum comparisons depend on.
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kvz::package_checks
