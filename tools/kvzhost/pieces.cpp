#include "pieces.h"

#include <algorithm>
#include <cstring>

#include "codec/base64.h"
#include "codec/sizes.h"
#include "codec/tables.h"

namespace kvzhost {
namespace {

// The character classes of a Base64 text, from the codec's own tables.
constexpr bool IsAlphabet(unsigned char c) noexcept { return kvz::tables::kDecodeValue[c] != kvz::tables::kOutside; }
constexpr bool IsBlank(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// The same alphabet and blanks in a few compares each, as the vector count
// below tests them: letters folded to lower case, "+" and "/" told apart by
// one bit; checked against the codec's table for every byte.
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
        if (InAlphabetRanges(byte) != IsAlphabet(byte) || InBlankRanges(byte) != IsBlank(byte)) return false;
    }
    return true;
}
static_assert(RangesAreTheAlphabet(), "the vector count's ranges are the codec's alphabet");

// A block of clean text is counted without looking at each byte's place in
// its group: in the compiler's generic vectors where the target has vector
// registers (SSE2, NEON: every x86-64 and arm64), else
// through two tables. (Generic vectors without them, as in an i686 build,
// come out element by element and run at a tenth of the tables' speed.)
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__)
#define KVZHOST_VECTOR_COUNT 1
#endif

constexpr std::size_t kBlock = 2048;

struct BlockCount {
    unsigned alphabet = 0;
    bool clean = true;  // nothing but alphabet characters and blanks
};

#if defined(KVZHOST_VECTOR_COUNT)
// 16 bytes a step: the register width every x86-64 and arm64 has.
typedef unsigned char Bytes __attribute__((vector_size(16)));
typedef signed char Masks __attribute__((vector_size(16)));

BlockCount CountBlock(const unsigned char* bytes) noexcept {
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

constexpr Tables MakeTables() noexcept {
    Tables tables;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        tables.alphabet[c] = IsAlphabet(byte) ? 1 : 0;
        tables.other[c] = IsAlphabet(byte) || IsBlank(byte) ? 0 : 1;
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

BlockCount CountBlock(const unsigned char* bytes) noexcept {
    unsigned alphabet = 0;
    unsigned other = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        alphabet += kTables.alphabet[bytes[i]];
        other |= kTables.other[bytes[i]];
    }
    return {alphabet, other == 0};
}
#endif

}  // namespace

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
        if (IsBlank(c)) continue;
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
    if (ended_) {
        ScanAfterEnd(next, scanned_);
        scanned_ += next.size();
        return {0, true};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(next.data());
    const std::size_t size = next.size();
    uint64_t alphabetSeen = 0;
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= kBlock) {
            const BlockCount block = CountBlock(bytes + i);
            if (block.clean) {
                place_ = static_cast<int>((static_cast<unsigned>(place_) + block.alphabet) % 4);
                alphabetSeen += block.alphabet;
                i += kBlock;
                continue;
            }
        }
        // One byte at a time through a block with something else in it.
        const std::size_t stop = std::min(size, i + kBlock);
        for (; i < stop; ++i) {
            const unsigned char c = bytes[i];
            if (IsAlphabet(c)) {
                place_ = (place_ + 1) % 4;
                ++alphabetSeen;
            } else if (c == kvz::kBase64Pad && place_ >= 2) {
                ended_ = true;
                endOffset_ = scanned_ + i;
                padsLeft_ = 3 - place_;
                ScanAfterEnd(next.substr(i + 1), scanned_ + i + 1);
                scanned_ += size;
                return {i + 1, true};
            } else if (!IsBlank(c) && !firstOther_) {
                // Anything else, a "=" that pads no group included, is passed over.
                firstOther_ = scanned_ + i;
            }
        }
    }
    // The last alphabet character so far: a lone one at the end is dropped.
    if (alphabetSeen > 0) {
        std::size_t last = size;
        while (!IsAlphabet(bytes[--last])) {
        }
        lastAlphabet_ = scanned_ + last;
    }
    scanned_ += size;
    if (atEnd && place_ == 1) loneLast_ = lastAlphabet_;
    if (atEnd || place_ == 0) return {size, atEnd};
    // The last group is not complete: the piece ends before its first
    // character, or takes nothing when that character came before `next`.
    if (alphabetSeen < static_cast<uint64_t>(place_)) return {0, false};
    int found = 0;
    std::size_t start = size;
    while (found < place_) {
        --start;
        if (IsAlphabet(bytes[start])) ++found;
    }
    return {start, false};
}

void DecodeChunker::Compact(std::string& carry) {
    std::erase_if(carry, [](char c) { return !IsAlphabet(static_cast<unsigned char>(c)); });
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
