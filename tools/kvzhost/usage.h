// The help texts of kvzhost and the one-line usage shown with a bad option.
#pragma once

#include <string>

#include "command_line.h"

namespace kvzhost {

// "usage: kvzhost encode [FILE|-] ..." for `command` (None: the program).
std::string UsageLine(Command command);
// The full --help text for `command` (None: the program).
std::string HelpText(Command command);
// "kvzhost 1.0.0".
std::string VersionText();

}  // namespace kvzhost
