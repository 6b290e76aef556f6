/*
 * Picks lane starts in order of preference, cuts the list to the lanes allowed, then sorts it.
 */
#include "lanes.h"

#include <algorithm>

namespace kvzhost {

std::vector<std::size_t> LaneStarts(std::size_t steps, std::size_t codeStep, std::size_t lanes) {
    std::vector<std::size_t> ends;
    const auto add = [&](std::size_t at) {
        if (at > 0 && at < steps && std::find(ends.begin(), ends.end(), at) == ends.end()) ends.push_back(at);
    };
    add(1);
    add(codeStep + 1);
    for (std::size_t at = steps; at-- > 1;) {
        if (at != codeStep) add(at);
    }
    // Leaves room for the 0 added next: 4 steps, codeStep 2 and 3 lanes give 0, 1, 3.
    ends.resize(std::min(ends.size(), lanes > 0 ? lanes - 1 : 0));
    ends.push_back(0);
    std::sort(ends.begin(), ends.end());
    return ends;
}

}  // namespace kvzhost
