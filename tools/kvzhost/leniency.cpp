/*
 * Puts the cutter's findings into words, for two callers that share one list. FoundIn asks for
 * each kind of finding in a fixed order. LeniencyWarning joins the warnings in that order, while
 * StrictError picks the single error with the lowest offset.
 */
#include "leniency.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvzhost {
namespace {

std::string At(uint64_t offset) { return "byte " + std::to_string(offset); }

// One thing found: where it is, the words of its warning (none: an error
// under --strict alone) and of its error.
struct Found {
    uint64_t at = 0;
    std::string warning;
    std::string error;
};

std::vector<Found> FoundIn(const DecodeCutter& cutter) {
    std::vector<Found> found;
    if (const auto other = cutter.FirstOther()) {
        found.push_back({*other, "passed over characters outside the Base64 alphabet (the first at " + At(*other) + ")",
                         At(*other) + " is not Base64"});
    }
    if (const auto lone = cutter.LoneLast()) {
        found.push_back({*lone, "dropped the lone character at " + At(*lone) + " that ends the text",
                         "the text ends with a lone character at " + At(*lone)});
    }
    if (const auto surplus = cutter.SurplusPad()) {
        const std::string what = "a surplus \"=\" at " + At(surplus->pad) + " after the \"=\" at " +
                                 At(surplus->ending) + " ended the text";
        // Placed at the surplus "=", not at the one that ended the text, so StrictError ranks it
        // by the later offset.
        found.push_back({surplus->pad, "passed over " + what, what});
    }
    if (const auto unpadded = cutter.UnpaddedGroup()) {
        found.push_back({unpadded->at, {},
                         unpadded->ending
                             ? "the \"=\" at " + At(unpadded->at) + " does not pad its group to four characters"
                             : "the text ends at " + At(unpadded->at) + " without the \"=\" that pad its last group"});
    }
    return found;
}

}  // namespace

std::string LeniencyWarning(const DecodeCutter& cutter) {
    std::string line;
    for (const Found& found : FoundIn(cutter)) {
        // The parentheses matter: without them the first warning would be lost and the line would
        // stay empty.
        if (!found.warning.empty()) line += (line.empty() ? "" : "; ") + found.warning;
    }
    return line;
}

std::string StrictError(const DecodeCutter& cutter) {
    const std::vector<Found> found = FoundIn(cutter);
    // Garbage at 40 and a surplus "=" at 12 give the error for 12, though garbage is listed first.
    // On equal offsets the earlier entry wins.
    const auto first =
        std::min_element(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
    return first == found.end() ? std::string() : first->error;
}

}  // namespace kvzhost
