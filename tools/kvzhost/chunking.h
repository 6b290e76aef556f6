// Where kvzhost may cut a stream so that coding it piece by piece gives
// exactly the bytes of one call over the whole of it.
//
// Encoding: every piece but the last holds whole lines of the text, that is
// a multiple of the 3 * ceil(p/4) bytes one line of p characters comes from
// (any multiple of 3 when lines are not broken), so that each piece's text
// ends with the break that one call puts there.
//
// Decoding: the decoder works in groups of four alphabet characters and
// passes over everything else; a "=" met while the third or fourth character
// of a group is sought ends the text. A piece therefore ends where a group
// ends, counted over the whole text; the characters of a group that is not
// complete yet are carried into the next piece. Once a "=" has ended the
// text, the piece ends with that "=" and nothing after it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvzhost {

// The bytes of one encoding piece for break position `breakPosition`
// (breaking when `breaking`): the largest multiple of a line's bytes that is
// at most `target`, and at least one line.
std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept;

enum class TextByte : unsigned char { Alphabet, Pad, Blank, Other };
TextByte ClassOf(unsigned char c) noexcept;

// Follows a Base64 text through the stream and says where each piece ends.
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
    bool Ended() const noexcept { return ended_; }
    // Offset in the stream of the first byte passed over that is neither an
    // alphabet character, a "=" that pads a group, a line break nor a blank.
    std::optional<uint64_t> FirstOther() const noexcept { return firstOther_; }
    // Offset of the "=" that ended the text, and of the first byte after it
    // that is not a "=", line break or blank: the text goes on there.
    std::optional<uint64_t> EndOffset() const noexcept { return endOffset_; }
    std::optional<uint64_t> FirstAfterEnd() const noexcept { return firstAfterEnd_; }
    // Bytes scanned so far.
    uint64_t Scanned() const noexcept { return scanned_; }

private:
    // `bytes` start at stream offset `offset`.
    void ScanAfterEnd(std::string_view bytes, uint64_t offset) noexcept;

    int place_ = 0;  // alphabet characters of the current group seen, 0..3
    bool ended_ = false;
    uint64_t scanned_ = 0;
    std::optional<uint64_t> firstOther_;
    std::optional<uint64_t> endOffset_;
    std::optional<uint64_t> firstAfterEnd_;
};

// A text read in parts of any size, cut into the pieces to decode by a
// DecodeChunker: the bytes carried from one part to the next stay in front
// of the next part, so that each piece is one run of memory.
class DecodeSplitter {
public:
    // Carries longer than `carryLimit` are compacted (DecodeChunker::Compact).
    explicit DecodeSplitter(std::size_t carryLimit = std::size_t{64} << 10) : carryLimit_(carryLimit) {}

    // Where the next part, of at most `size` bytes, is to be read.
    char* ReadArea(std::size_t size);
    // The part of `got` bytes has been read there (`atEnd`: nothing follows).
    // Returns the piece to decode now, which may be empty; it stays valid
    // until the next ReadArea.
    std::string_view Add(std::size_t got, bool atEnd);

    const DecodeChunker& Chunker() const noexcept { return chunker_; }

private:
    DecodeChunker chunker_;
    std::size_t carryLimit_;
    std::vector<char> buffer_;
    std::size_t carried_ = 0;     // bytes at the buffer's start kept for the next piece
    std::size_t pieceEnd_ = 0;    // bytes of the buffer the last piece took
    std::size_t filled_ = 0;      // bytes in the buffer
};

}  // namespace kvzhost
