#include "lanes.h"

#include <algorithm>

namespace kvzhost {

std::vector<std::size_t> LaneStarts(std::size_t steps, std::size_t codeStep, std::size_t lanes) {
    std::vector<std::size_t> cuts;
    const auto add = [&](std::size_t at) {
        if (at > 0 && at < steps && std::find(cuts.begin(), cuts.end(), at) == cuts.end()) cuts.push_back(at);
    };
    add(1);
    add(codeStep + 1);
    for (std::size_t at = steps; at-- > 1;) add(at);
    cuts.resize(std::min(cuts.size(), lanes > 0 ? lanes - 1 : 0));
    cuts.push_back(0);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

}  // namespace kvzhost
