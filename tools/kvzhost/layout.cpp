/*
 * Divides line breaking between the plug-in and this code, and decides whether a last break is
 * due. LayoutFor makes that choice once. Next carries the column and how the text last ended from
 * call to call, so pieces must come in order, with Finish after the last one.
 */
#include "layout.h"

#include <algorithm>

namespace kvzhost {

TextLayout LayoutFor(int32_t columns, std::string lineBreak, bool finalBreak) {
    TextLayout layout;
    if (columns > 0 && !lineBreak.empty()) {
        if (columns % 4 == 0) {
            layout.pluginBreakPosition = columns;
            layout.pluginBreak = lineBreak;
        } else {
            layout.ownColumns = static_cast<std::size_t>(columns);
        }
        layout.finalBreak = finalBreak;
    }
    layout.lineBreak = std::move(lineBreak);
    return layout;
}

std::string_view TextLayouter::Next(std::string_view text, std::string& buffer) {
    if (text.empty()) return text;
    any_ = true;
    if (layout_.ownColumns == 0) {
        endsWithBreak_ = !layout_.lineBreak.empty() && text.ends_with(layout_.lineBreak);
        return text;
    }
    const std::size_t columns = layout_.ownColumns;
    buffer.clear();
    buffer.reserve(text.size() + (text.size() / columns + 1) * layout_.lineBreak.size());
    while (!text.empty()) {
        // With 10 columns, pieces of 7 and 5 characters come out as 7, then 3, a break and 2.
        const std::size_t take = std::min(text.size(), columns - column_);
        buffer.append(text.substr(0, take));
        text.remove_prefix(take);
        column_ += take;
        if (column_ == columns) {
            buffer += layout_.lineBreak;
            column_ = 0;
        }
    }
    endsWithBreak_ = column_ == 0;
    return buffer;
}

std::string_view TextLayouter::Finish() {
    if (!layout_.finalBreak || !any_ || endsWithBreak_) return {};
    // A second call then returns nothing.
    endsWithBreak_ = true;
    return layout_.lineBreak;
}

}  // namespace kvzhost
