// kvzhost encode / decode: the input, piece by piece, through the plug-in
// and out, with progress, Ctrl-C and the warnings of a lenient decode.
#pragma once

#include "options.h"
#include "outcome.h"

namespace kvzhost {

Outcome RunEncodeOrDecode(const CommandLine& line);

}  // namespace kvzhost
