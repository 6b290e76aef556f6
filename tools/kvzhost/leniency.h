// The words for what a lenient decode passed over, dropped or left
// unpadded: the warning after a run that went through, and the error that
// each of them is under --strict.
#pragma once

#include <string>

#include "pieces.h"

namespace kvzhost {

// One line for everything the cutter found that a decode passed over or
// dropped; empty when there was nothing.
std::string LeniencyWarning(const DecodeCutter& cutter);
// What --strict refuses, the first by its place in the input: that, and
// base64's own refusal of a group not padded to four characters; empty
// when there is nothing.
std::string StrictError(const DecodeCutter& cutter);

}  // namespace kvzhost
