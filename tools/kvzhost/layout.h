// How the encoded text is laid out around what the plug-in returns: lines
// of a width the plug-in cannot break at (it breaks only after whole groups
// of four characters) are broken here, and a final line break is added
// where base64 ends its output with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvzhost {

struct TextLayout {
    // What the plug-in is asked for: break position (0: no breaks) and break.
    int32_t pluginBreakPosition = 0;
    std::string pluginBreak;
    // Lines broken here after this many characters (0: none), with `lineBreak`.
    std::size_t ownColumns = 0;
    std::string lineBreak;
    // A non-empty text that does not end with `lineBreak` gets one.
    bool finalBreak = false;
};

// The layout for lines of `columns` characters (0: one line) ended by
// `lineBreak`; `finalBreak` as base64 does it.
TextLayout LayoutFor(int32_t columns, std::string lineBreak, bool finalBreak);

// Lays out the plug-in's text piece by piece.
class TextLayouter {
public:
    explicit TextLayouter(const TextLayout& layout) : layout_(layout) {}
    // The text to write for the next piece of the plug-in's text: `text`
    // itself, or, where lines are broken here, `text` laid out in `buffer`.
    std::string_view Next(std::string_view text, std::string& buffer);
    // What is still to be written at the end (it lives as long as the layout).
    std::string_view Finish();

private:
    const TextLayout& layout_;
    std::size_t column_ = 0;
    bool any_ = false;
    bool endsWithBreak_ = false;
};

}  // namespace kvzhost
