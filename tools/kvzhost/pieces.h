// Where kvzhost may cut a stream so that coding it piece by piece gives
// exactly the bytes of one call over the whole of it, and how the encoded
// text is laid out around what the plug-in returns.
//
// Encoding: every piece but the last holds whole lines of the text, that is
// a multiple of the bytes one line comes from (kvz::LineGroups; any
// multiple of 3 when lines are not broken), so that each piece's text ends
// with the break that one call puts there.
//
// Decoding: the decoder works in groups of four alphabet characters and
// passes over everything else; a "=" met while the third or fourth character
// of a group is sought ends the text. A piece therefore ends where a group
// ends, counted over the whole text; the characters of a group that is not
// complete yet are carried into the next piece. Once a "=" has ended the
// text, the piece ends with that "=" and nothing after it is decoded. Those
// rules are the codec's: its group cursor (codec/group_cursor.h) finds the cut.
//
// Layout: lines of a width the plug-in cannot break at (it breaks only after
// whole groups of four characters) are broken here, and a final line break
// is added where base64 ends its output with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/group_cursor.h"

namespace kvzhost {

// The bytes of one encoding piece for break position `breakPosition`
// (breaking when `breaking`): the largest multiple of a line's bytes that is
// at most `target`, and at least one line.
std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept;

// Follows a Base64 text through the stream and says where each piece ends,
// and what a lenient decode passes over or drops.
class DecodeChunker {
public:
    struct Cut {
        // How many of the bytes just scanned go into the piece now, after
        // what was carried from before.
        std::size_t take = 0;
        // The piece ends the text: nothing after it is decoded.
        bool last = false;
    };

    // Scans the next bytes of the text. `atEnd`: no bytes follow. The bytes
    // from `take` on are the caller's to carry in front of the next ones.
    Cut Scan(std::string_view next, bool atEnd) noexcept;

    // Shrinks a carry to the alphabet characters in it (at most three); the
    // decoder passes over everything else there. For a carry that grew long,
    // a group split by a long run of other characters.
    static void Compact(std::string& carry);

    // A "=" ended the text.
    bool Ended() const noexcept { return cursor_.Ended(); }
    // Offset in the stream of the first byte passed over that is neither an
    // alphabet character, a "=" that pads a group, a line break nor a blank.
    std::optional<uint64_t> FirstOther() const noexcept { return cursor_.FirstOther(); }
    // Offset of the "=" that ended the text, and of the first byte after it
    // that is not a "=", line break or blank: the text goes on there.
    std::optional<uint64_t> EndOffset() const noexcept { return cursor_.EndOffset(); }
    std::optional<uint64_t> FirstAfterEnd() const noexcept { return firstAfterEnd_; }
    // Offset of the first "=" after the ended text beyond those that pad its
    // last group to four characters.
    std::optional<uint64_t> SurplusPad() const noexcept { return surplusPad_; }
    // Offset of a lone alphabet character that ends the text: one character
    // is no byte, and the decoder drops it. Known once the end was scanned.
    std::optional<uint64_t> LoneLast() const noexcept { return loneLast_; }
    // Bytes scanned so far.
    uint64_t Scanned() const noexcept { return scanned_; }

private:
    // `bytes` start at stream offset `offset`.
    void ScanAfterEnd(std::string_view bytes, uint64_t offset) noexcept;

    kvz::GroupCursor cursor_;  // the groups and the "=" that ends the text, by the codec's rules
    int padsLeft_ = 0;         // "=" still padding the last group after the one that ended it
    uint64_t scanned_ = 0;
    std::optional<uint64_t> firstAfterEnd_;
    std::optional<uint64_t> surplusPad_;
    std::optional<uint64_t> loneLast_;
};

// One piece to decode: the bytes carried from the parts before (its own),
// then the bytes of the part just read; the host string is made of the two
// (one copy of each byte, wherever it was read).
struct DecodePiece {
    std::string carried;
    std::string_view body;

    bool empty() const noexcept { return carried.empty() && body.empty(); }
    std::size_t size() const noexcept { return carried.size() + body.size(); }
    std::string Joined() const { return std::string(carried).append(body); }
};

// A text read in parts of any size, cut into the pieces to decode by a
// DecodeChunker. The bytes of an incomplete group at a part's end are kept
// here and lead the next piece; the parts are read wherever the caller has
// them, and each is scanned where it lies.
class DecodeSplitter {
public:
    // Carries longer than `carryLimit` are compacted (DecodeChunker::Compact).
    explicit DecodeSplitter(std::size_t carryLimit = std::size_t{64} << 10) : carryLimit_(carryLimit) {}

    // The next part of the text (`atEnd`: nothing follows). Returns the piece
    // to decode now, which may be empty: its body lives as long as `part`.
    DecodePiece Add(std::string_view part, bool atEnd);

    const DecodeChunker& Chunker() const noexcept { return chunker_; }

private:
    DecodeChunker chunker_;
    std::size_t carryLimit_;
    std::string carry_;  // what the next piece leads with
};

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
