// kvzhost inspect: lists what a plug-in registered with the stand-in host.
#pragma once

#include "options.h"
#include "outcome.h"

namespace kvzhost {

Outcome RunInspect(const CommandLine& line);

}  // namespace kvzhost
