// A cursor over a Base64 text read in parts, by the decoder's group rules
// (group_rules.h): groups of four alphabet characters, everything else
// passed over, and a "=" met while the third or fourth character of a group
// is sought ends the text. Feed it the parts in order; for each it says how
// many of the part's bytes end on a whole group (the cut: a piece cut there
// decodes, piece by piece, to what the whole text decodes to), and whether a
// "=" ended the text (the cut then ends with that "="). It also keeps what a
// caller that warns about a lenient decode needs: where the first byte was
// passed over that is not a line break or a blank, and where the last
// alphabet character is.
//
// For callers outside the codec (kvzhost cuts its stream with it). Clean
// blocks (alphabet characters and blanks only) are counted without looking
// at each byte's place in its group, in the compiler's generic vectors where
// the target has vector registers (SSE2, NEON), else through two tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "codec/base64.h"
#include "codec/group_rules.h"

namespace kvz {

// An alphabet character: one that a group counts.
constexpr bool IsBase64Alphabet(unsigned char c) noexcept {
    return tables::kDecodeValue[c] != tables::kOutside;
}
// Line breaks and blanks: passed over like any other byte, but the layout
// of a text rather than something in it.
constexpr bool IsBase64Blank(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// Decoding `text` yields no bytes exactly when it holds fewer than two
// alphabet characters (a group's first byte needs two).
constexpr bool DecodesToNothing(std::initializer_list<std::string_view> parts) noexcept {
    int found = 0;
    for (const std::string_view part : parts) {
        for (const char c : part) {
            if (IsBase64Alphabet(static_cast<unsigned char>(c)) && ++found == 2) return false;
        }
    }
    return true;
}

namespace cursor_detail {

// The alphabet and blanks in a few compares each, as the vector count tests
// them: letters folded to lower case, "+" and "/" told apart by one bit;
// checked against the codec's table for every byte.
constexpr bool InAlphabetRanges(unsigned char c) noexcept {
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26 || static_cast<unsigned char>(c - '0') < 10 ||
           (c & 0xFB) == '+';
}
constexpr bool InBlankRanges(unsigned char c) noexcept {
    return static_cast<unsigned char>(c - '\t') < 2 || c == '\r' || c == ' ';
}
constexpr bool RangesAreTheAlphabet() noexcept {
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (InAlphabetRanges(byte) != IsBase64Alphabet(byte) || InBlankRanges(byte) != IsBase64Blank(byte)) {
            return false;
        }
    }
    return true;
}
static_assert(RangesAreTheAlphabet(), "the vector count's ranges are the codec's alphabet");

inline constexpr std::size_t kBlock = 2048;

struct BlockCount {
    unsigned alphabet = 0;
    bool clean = true;  // nothing but alphabet characters and blanks
};

#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__)
// 16 bytes a step: the register width every x86-64 and arm64 has. (Generic
// vectors without vector registers, as in an i686 build, come out element
// by element and run at a tenth of the tables' speed.)
inline BlockCount CountBlock(const unsigned char* bytes) noexcept {
    typedef unsigned char Bytes __attribute__((vector_size(16)));
    typedef signed char Masks __attribute__((vector_size(16)));
    constexpr std::size_t kWidth = sizeof(Bytes);
    Bytes count = {};  // the alphabet characters in each lane, at most kBlock / 16 = 128
    Masks other = {};
    for (std::size_t i = 0; i < kBlock; i += kWidth) {
        Bytes c;
        std::memcpy(&c, bytes + i, kWidth);
        const Masks alphabet = (Masks)((Bytes)((c | 0x20) - 'a') < 26) | (Masks)((Bytes)(c - '0') < 10) |
                               (Masks)((c & 0xFB) == '+');
        const Masks blank = (Masks)((Bytes)(c - '\t') < 2) | (Masks)(c == '\r') | (Masks)(c == ' ');
        count -= (Bytes)alphabet;
        other |= ~(alphabet | blank);
    }
    unsigned char lanes[kWidth];
    std::memcpy(lanes, &count, kWidth);
    signed char flags[kWidth];
    std::memcpy(flags, &other, kWidth);
    BlockCount block;
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
        block.alphabet += lanes[lane];
        if (flags[lane] != 0) block.clean = false;
    }
    return block;
}
#else
struct Tables {
    unsigned char alphabet[256] = {};
    unsigned char other[256] = {};  // neither alphabet nor blank
};

inline constexpr Tables kTables = [] {
    Tables tables;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        tables.alphabet[c] = IsBase64Alphabet(byte) ? 1 : 0;
        tables.other[c] = IsBase64Alphabet(byte) || IsBase64Blank(byte) ? 0 : 1;
    }
    return tables;
}();

inline BlockCount CountBlock(const unsigned char* bytes) noexcept {
    unsigned alphabet = 0;
    unsigned other = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        alphabet += kTables.alphabet[bytes[i]];
        other |= kTables.other[bytes[i]];
    }
    return {alphabet, other == 0};
}
#endif

}  // namespace cursor_detail

class GroupCursor {
public:
    struct Cut {
        // The bytes of the part up to the end of its last whole group (or
        // with the "=" that ended the text); the rest is an open group's,
        // to be carried in front of the next part.
        std::size_t take = 0;
        // A "=" in this part ended the text.
        bool ended = false;
    };

    // The next part (`atEnd`: none follows, so all of it is taken). After
    // the text ended, nothing more is taken.
    Cut Feed(std::string_view part, bool atEnd) noexcept {
        if (ended_) {
            scanned_ += part.size();
            return {0, false};
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(part.data());
        const std::size_t size = part.size();
        uint64_t alphabetSeen = 0;
        std::size_t i = 0;
        while (i < size) {
            if (size - i >= cursor_detail::kBlock) {
                const cursor_detail::BlockCount block = cursor_detail::CountBlock(bytes + i);
                if (block.clean) {
                    place_ = static_cast<int>((static_cast<unsigned>(place_) + block.alphabet) % 4);
                    alphabetSeen += block.alphabet;
                    i += cursor_detail::kBlock;
                    continue;
                }
            }
            // One byte at a time through a block with something else in it.
            const std::size_t stop = size - i < cursor_detail::kBlock ? size : i + cursor_detail::kBlock;
            for (; i < stop; ++i) {
                const unsigned char c = bytes[i];
                if (rules::IsAlphabet(c)) {
                    place_ = (place_ + 1) % 4;
                    ++alphabetSeen;
                } else if (c == kBase64Pad && place_ >= 2) {
                    // The rule of SeekBeforePad: a "=" where the third or
                    // fourth character is sought ends decoding.
                    ended_ = true;
                    endOffset_ = scanned_ + i;
                    NoteLastAlphabet(bytes, i, alphabetSeen);
                    scanned_ += i + 1;
                    return {i + 1, true};
                } else if (!IsBase64Blank(c) && !firstOther_) {
                    // Anything else, a "=" that pads no group included, is passed over.
                    firstOther_ = scanned_ + i;
                }
            }
        }
        NoteLastAlphabet(bytes, size, alphabetSeen);
        scanned_ += size;
        if (atEnd || place_ == 0) return {size, false};
        // The last group is not complete: the part is cut before its first
        // character, or nothing is taken when that character came before it.
        if (alphabetSeen < static_cast<uint64_t>(place_)) return {0, false};
        int found = 0;
        std::size_t start = size;
        while (found < place_) {
            --start;
            if (rules::IsAlphabet(bytes[start])) ++found;
        }
        return {start, false};
    }

    // Alphabet characters of the open group (0 to 3); at the end of the
    // text, 1 is a lone character that decodes to nothing.
    int Place() const noexcept { return place_; }
    bool Ended() const noexcept { return ended_; }
    // The stream offsets of the "=" that ended the text, of the first byte
    // passed over that is neither a line break nor a blank (a "=" that pads
    // no group included), and of the last alphabet character.
    std::optional<uint64_t> EndOffset() const noexcept { return endOffset_; }
    std::optional<uint64_t> FirstOther() const noexcept { return firstOther_; }
    std::optional<uint64_t> LastAlphabet() const noexcept { return lastAlphabet_; }
    // Bytes fed so far, up to and with the "=" that ended the text.
    uint64_t Scanned() const noexcept { return scanned_; }

private:
    void NoteLastAlphabet(const unsigned char* bytes, std::size_t end, uint64_t alphabetSeen) noexcept {
        if (alphabetSeen == 0) return;
        std::size_t last = end;
        while (!rules::IsAlphabet(bytes[--last])) {
        }
        lastAlphabet_ = scanned_ + last;
    }

    int place_ = 0;
    bool ended_ = false;
    uint64_t scanned_ = 0;
    std::optional<uint64_t> endOffset_;
    std::optional<uint64_t> firstOther_;
    std::optional<uint64_t> lastAlphabet_;
};

}  // namespace kvz
