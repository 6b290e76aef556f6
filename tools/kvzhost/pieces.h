// Where kvzhost cuts its input, read in pieces, so that coding it piece by
// piece gives exactly the bytes of one call over the whole of it.
//
// Encoding: every piece but the last holds whole lines of the text, that is
// a multiple of the bytes one line comes from (kvz::LineGroups; any
// multiple of 3 when lines are not broken), so that each piece's text ends
// with the break that one call puts there.
//
// Decoding, by the codec's group rules (codec/group_rules.h): the decoder
// works in groups of four alphabet characters and passes over everything
// else, and a "=" where a group's third or fourth character is sought ends
// the text. A piece is decoded up to where its last whole group ends,
// counted over the whole input; the characters of the group still open are
// carried in front of the next piece. A "=" that ends a text ends what one
// call decodes; what follows it is a text of its own, decoded as base64
// decodes texts written one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/group_count.h"

namespace kvzhost {

// The bytes of one encoding piece for break position `breakPosition`
// (breaking when `breaking`): the largest multiple of a line's bytes that is
// at most `target`, and at least one line.
std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept;

// Follows a Base64 input read in pieces and cuts each into what the
// plug-in decodes, one call at a time; it also notes what a lenient decode
// passes over, drops or leaves unpadded.
class DecodeCutter {
public:
    // What one call decodes: the bytes carried from the pieces before (only
    // in a piece's first source), then bytes of the piece.
    struct Source {
        std::string_view carried;  // lives until the next Cut
        std::string_view bytes;    // lives as long as the piece
        std::size_t offset = 0;    // where `bytes` begin in the piece
        std::size_t alphabet = 0;  // alphabet characters in all of it

        // Fewer characters than the first byte takes: no call needed.
        bool DecodesToNothing() const noexcept;
        std::size_t size() const noexcept { return carried.size() + bytes.size(); }
        std::string Joined() const { return std::string(carried).append(bytes); }
    };

    // Carries longer than `carryLimit` bytes are shrunk to their alphabet
    // characters (at most three; the decoder passes over the rest): an open
    // group split by a long run of other characters.
    explicit DecodeCutter(std::size_t carryLimit = std::size_t{64} << 10);

    // Cuts the next piece (`atEnd`: nothing follows it) into the sources
    // to decode now, in order; there may be none. The bytes of the open
    // group at its end are kept here and lead the next piece's first source.
    const std::vector<Source>& Cut(std::string_view piece, bool atEnd);

    // What was passed over or dropped (a warning, and an error under
    // --strict), and what is only an error under --strict; each the first
    // one, by its offset in the input.
    // A byte that is neither an alphabet character, a line break, a blank
    // nor a "=" that pads a group.
    std::optional<uint64_t> FirstOther() const noexcept { return firstOther_; }
    // A lone alphabet character that ends the input: one character is no
    // byte, and the decoder drops it. Known once the end was cut.
    std::optional<uint64_t> LoneLast() const noexcept { return loneLast_; }
    // A "=" after those that pad a group to four characters, and the one
    // that ended that group's text.
    struct Surplus {
        uint64_t pad = 0;
        uint64_t ending = 0;
    };
    std::optional<Surplus> SurplusPad() const noexcept { return surplus_; }
    // A last group that is not padded to four characters, as base64 wants
    // it (--strict alone): one whose "=" came short of four (`ending`, the
    // offset of that "="), or the input's last group, without a "=" at all
    // (the offset of its last character).
    struct Unpadded {
        uint64_t at = 0;
        bool ending = false;
    };
    std::optional<Unpadded> UnpaddedGroup() const noexcept { return unpadded_; }

    // Bytes cut so far.
    uint64_t Scanned() const noexcept { return scanned_; }

private:
    // The byte at piece offset i, one by one; true where it ends a text.
    bool Step(const unsigned char* bytes, std::size_t i) noexcept;
    // The source from `begin` to `end` of the piece, after the carry when
    // it is the piece's first.
    void Emit(std::string_view piece, std::size_t begin, std::size_t end);
    // Keeps `bytes` (the open group's) to lead the next piece.
    void Carry(std::string_view bytes);
    void NoteLastAlphabet(const unsigned char* bytes, std::size_t end) noexcept;

    std::size_t carryLimit_;
    // The codec's block count, in the widest vectors this processor has.
    kvz::count::BlockCount (*count_)(const unsigned char* block) noexcept;
    std::vector<Source> sources_;
    std::string carried_;              // leads this piece's first source
    std::string carry_;                // leads the next piece's
    bool leading_ = false;             // carried_ still to lead a source of this piece
    std::size_t carriedAlphabet_ = 0;  // alphabet characters in the carry (carry_, then carried_)
    std::size_t sourceAlphabet_ = 0;   // and in the source being cut, in this piece
    uint64_t pieceAlphabet_ = 0;       // and in this whole piece
    int place_ = 0;                    // alphabet characters of the open group (0 to 3)
    int padsLeft_ = 0;                 // "=" still padding the group whose text a "=" ended
    bool padded_ = false;              // that group is padded to four: a "=" now is surplus
    uint64_t ending_ = 0;              // the "=" that ended the last text
    uint64_t scanned_ = 0;
    std::optional<uint64_t> lastAlphabet_;
    std::optional<uint64_t> firstOther_;
    std::optional<uint64_t> loneLast_;
    std::optional<Surplus> surplus_;
    std::optional<Unpadded> unpadded_;
};

}  // namespace kvzhost
