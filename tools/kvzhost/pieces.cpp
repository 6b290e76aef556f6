#include "pieces.h"

#include <algorithm>
#include <cstring>

#include "codec/base64.h"
#include "codec/sizes.h"

namespace kvzhost {

std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept {
    std::size_t line = 3;
    // The plug-in's own rule for when lines are broken, with any break of
    // at least one byte.
    if (kvz::BreakingOn(breakPosition, breaking ? 1 : 0)) {
        line = 3 * static_cast<std::size_t>(kvz::LineGroups(breakPosition));
    }
    return std::max<std::size_t>(1, target / line) * line;
}

void DecodeChunker::ScanAfterEnd(std::string_view bytes, uint64_t offset) noexcept {
    // Up to the first byte where the text goes on: what comes after that is
    // another text, with its own padding.
    if (firstAfterEnd_) return;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (kvz::IsBase64Blank(c)) continue;
        if (c != kvz::kBase64Pad) {
            firstAfterEnd_ = offset + i;
            return;
        }
        if (padsLeft_ > 0) {
            --padsLeft_;
        } else if (!surplusPad_) {
            surplusPad_ = offset + i;
        }
    }
}

DecodeChunker::Cut DecodeChunker::Scan(std::string_view next, bool atEnd) noexcept {
    if (cursor_.Ended()) {
        ScanAfterEnd(next, scanned_);
        scanned_ += next.size();
        return {0, true};
    }
    const kvz::GroupCursor::Cut cut = cursor_.Feed(next, atEnd);
    if (cut.ended) {
        // The "=" that ended the text pads its last group: up to two more may follow.
        padsLeft_ = 3 - cursor_.Place();
        ScanAfterEnd(next.substr(cut.take), scanned_ + cut.take);
        scanned_ += next.size();
        return {cut.take, true};
    }
    scanned_ += next.size();
    if (atEnd && cursor_.Place() == 1) loneLast_ = cursor_.LastAlphabet();
    return {cut.take, atEnd};
}

void DecodeChunker::Compact(std::string& carry) {
    std::erase_if(carry, [](char c) { return !kvz::IsBase64Alphabet(static_cast<unsigned char>(c)); });
}

DecodePiece DecodeSplitter::Add(std::string_view part, bool atEnd) {
    const bool endedBefore = chunker_.Ended();
    const DecodeChunker::Cut cut = chunker_.Scan(part, atEnd);
    // Past the end of the text: read only for the warning, kept nowhere.
    if (endedBefore) return {};
    if (cut.take == 0 && !cut.last) {
        // A group still open: all of it is carried on.
        carry_.append(part);
        if (carry_.size() > carryLimit_) DecodeChunker::Compact(carry_);
        return {};
    }
    // The piece leads with the carry so far; what the cut leaves is the next one.
    DecodePiece piece{std::move(carry_), part.substr(0, cut.take)};
    carry_ = std::string();
    if (!cut.last) {
        carry_.assign(part.substr(cut.take));
        if (carry_.size() > carryLimit_) DecodeChunker::Compact(carry_);
    }
    return piece;
}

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
    endsWithBreak_ = true;
    return layout_.lineBreak;
}

}  // namespace kvzhost
