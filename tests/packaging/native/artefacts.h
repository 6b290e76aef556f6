// Where the artefacts under test are: paths handed over in the environment
// by the build that made them.
#pragma once

#include <optional>
#include <string>

namespace kvz::package_checks {

// The value of environment variable `name`, or nullopt (and a test failure
// naming it) when it is unset or empty.
std::optional<std::string> ArtefactPath(const char* name);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace kvz::package_checks
