// The portable kernel set: whole groups through wide tables, no vector unit.
#include <cstdint>
#include <cstring>

#include "codec/kernels/kernels.h"
#include "codec/kernels/portable.h"
#include "codec/tables.h"

namespace kvz::kernels {
namespace {

// Joins the three bytes into one 24-bit number, high byte first, and looks up two characters for
// each 12-bit half. Bytes 4D 61 6E give 0x4D616E, so the entries used are 0x4D6 ("TW") and 0x16E
// ("Fu").
inline void EncodeOneGroup(const unsigned char* source, unsigned char* destination) noexcept {
    const uint32_t v = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
    unsigned char chars[4];
    std::memcpy(chars, tables::kEncodePair[v >> 12].data(), 2);
    std::memcpy(chars + 2, tables::kEncodePair[v & 0xFFF].data(), 2);
    std::memcpy(destination, chars, 4);
}

inline bool IsAlphabet(unsigned char c) noexcept { return tables::kDecodeValue[c] != tables::kOutside; }

}  // namespace

void PortableEncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination) noexcept {
    // Two groups per step: six bytes in, eight characters out as one store.
    for (; groups >= 2; groups -= 2, source += 6, destination += 8) {
        const uint32_t a = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
        const uint32_t c = (uint32_t{source[3]} << 16) | (uint32_t{source[4]} << 8) | source[5];
        unsigned char chars[8];
        std::memcpy(chars, tables::kEncodePair[a >> 12].data(), 2);
        std::memcpy(chars + 2, tables::kEncodePair[a & 0xFFF].data(), 2);
        std::memcpy(chars + 4, tables::kEncodePair[c >> 12].data(), 2);
        std::memcpy(chars + 6, tables::kEncodePair[c & 0xFFF].data(), 2);
        std::memcpy(destination, chars, 8);
    }
    // An odd count leaves one group over. With zero groups neither this nor the loop touches
    // source or destination.
    if (groups == 1) EncodeOneGroup(source, destination);
}

// Works through references, so the caller carries on where it stops. Needs col below lineGroups,
// or the subtraction wraps. On return either col is 0 or groups is 0. With lineGroups 19, col 15
// and 10 groups, it encodes 4, writes the break, and leaves col 0 and 6 groups.
void FinishOpenLine(EncodeGroupsFunction encodeGroups, const unsigned char*& source, size_t& groups,
                    unsigned char*& out, size_t lineGroups, size_t& col, const unsigned char* breakBytes,
                    size_t b) noexcept {
    if (col == 0 || groups == 0) return;
    const size_t take = lineGroups - col < groups ? lineGroups - col : groups;
    encodeGroups(source, take, out);
    source += take * 3;
    out += take * 4;
    groups -= take;
    col += take;
    // The break goes out as soon as the line is full, even when no group follows, so a stored
    // column is never equal to lineGroups.
    if (col == lineGroups) {
        std::memcpy(out, breakBytes, b);
        out += b;
        col = 0;
    }
}

// Finishes the open line, then writes the full lines with their breaks, then a partial line
// without one. lineGroups must not be zero, since it divides.
size_t EncodeLinesWith(EncodeGroupsFunction encodeGroups, const unsigned char* source, size_t groups,
                       unsigned char* destination, size_t lineGroups, size_t* column,
                       const unsigned char* breakBytes, size_t b) noexcept {
    unsigned char* out = destination;
    size_t col = *column;
    FinishOpenLine(encodeGroups, source, groups, out, lineGroups, col, breakBytes, b);
    // Any groups still left here start at column 0, so plain division gives the full lines and the
    // remainder.
    const size_t lines = groups / lineGroups;
    const size_t rest = groups % lineGroups;
    const size_t lineChars = lineGroups * 4;
    const size_t lineOut = lineChars + b;
    // The exact end of what this call writes. The fixed-size copies below measure their room
    // against it before writing more than they need.
    unsigned char* const outEnd = out + lines * lineOut + rest * 4;

    constexpr size_t kBreakBlock = 16;
    unsigned char breakBlock[kBreakBlock] = {};
    const bool blockBreak = b <= kBreakBlock;
    if (blockBreak) std::memcpy(breakBlock, breakBytes, b);
    auto copyBreak = [&](unsigned char* at) noexcept {
        // A 2-byte break copied as 16 bytes leaves 14 stray ones, which later output overwrites.
        // Closer to the end than that, only the b real bytes are copied.
        if (blockBreak && outEnd - at >= static_cast<ptrdiff_t>(kBreakBlock)) {
            std::memcpy(at, breakBlock, kBreakBlock);
        } else {
            std::memcpy(at, breakBytes, b);
        }
    };

    constexpr size_t kShortLine = 32;  // characters: copied out of the local block in one piece
    if (lineChars > kShortLine) {
        for (size_t l = 0; l < lines; ++l) {
            encodeGroups(source, lineGroups, out);
            copyBreak(out + lineChars);
            source += lineGroups * 3;
            out += lineOut;
        }
    } else {
        constexpr size_t kBlockGroups = 512;
        // The extra 32 bytes keep the wide reads below inside the block. With 5 groups a line, 102
        // lines fill 2040 characters; the last starts at 2020, and a 32-byte read from it ends at
        // 2052, past the 2048 of the groups alone.
        alignas(32) unsigned char block[kBlockGroups * 4 + kShortLine];
        // Lines here have at most 8 groups, so a block holds at least 64 whole lines and no line
        // straddles two blocks.
        const size_t linesPerBlock = kBlockGroups / lineGroups;
        for (size_t l = 0; l < lines;) {
            const size_t take = lines - l < linesPerBlock ? lines - l : linesPerBlock;
            encodeGroups(source, take * lineGroups, block);
            const unsigned char* chars = block;
            for (size_t k = 0; k < take; ++k, chars += lineChars, out += lineOut) {
                // The spill past lineChars is overwritten by this line's break and the lines after
                // it, so the break must be copied after the characters.
                if (outEnd - out >= static_cast<ptrdiff_t>(kShortLine)) {
                    if (lineChars <= 16) {
                        std::memcpy(out, chars, 16);
                    } else {
                        std::memcpy(out, chars, kShortLine);
                    }
                } else {
                    std::memcpy(out, chars, lineChars);
                }
                copyBreak(out + lineChars);
            }
            source += take * lineGroups * 3;
            l += take;
        }
    }
    // When rest is 0, col keeps what FinishOpenLine left, which is nonzero if the input ran out
    // before the open line was full.
    if (rest > 0) {
        encodeGroups(source, rest, out);
        out += rest * 4;
        col = rest;
    }
    *column = col;
    return static_cast<size_t>(out - destination);
}

namespace {

size_t PortableEncodeLines(const unsigned char* source, size_t groups, unsigned char* destination,
                           size_t lineGroups, size_t* column, const unsigned char* breakBytes,
                           size_t b) noexcept {
    return EncodeLinesWith(PortableEncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
}

}  // namespace

DecodeStep PortableDecodeGroups(const unsigned char* text, size_t length, unsigned char* destination,
                                size_t capacity) noexcept {
    const auto& t = tables::kDecodeShifted;
    size_t i = 0;
    size_t out = 0;
    // Two groups per step while both are plain.
    while (length - i >= 8 && capacity - out >= 6) {
        const uint32_t v = t[0][text[i]] | t[1][text[i + 1]] | t[2][text[i + 2]] | t[3][text[i + 3]];
        const uint32_t w = t[0][text[i + 4]] | t[1][text[i + 5]] | t[2][text[i + 6]] | t[3][text[i + 7]];
        // One test covers all eight characters. If only the second group is bad, the loop below
        // still decodes the first.
        if ((v | w) & tables::kDecodeInvalidBit) break;
        const unsigned char bytes[6] = {
            static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v),
            static_cast<unsigned char>(w >> 16), static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w),
        };
        std::memcpy(destination + out, bytes, 6);
        i += 8;
        out += 6;
    }
    while (length - i >= 4 && capacity - out >= 3) {
        const uint32_t v = t[0][text[i]] | t[1][text[i + 1]] | t[2][text[i + 2]] | t[3][text[i + 3]];
        if (v & tables::kDecodeInvalidBit) break;
        destination[out] = static_cast<unsigned char>(v >> 16);
        destination[out + 1] = static_cast<unsigned char>(v >> 8);
        destination[out + 2] = static_cast<unsigned char>(v);
        i += 4;
        out += 3;
    }
    return {i, out};
}

// j reads ahead while i moves only when a group is complete, so an unfinished group is never
// reported as consumed. "TW\nFuQ=" returns 5 consumed and 3 written: the Q is left for the caller.
DecodeStep DecodeGroupsPassingOver(const unsigned char* text, size_t length, unsigned char* destination,
                                   size_t capacity) noexcept {
    size_t i = 0;
    size_t out = 0;
    while (capacity - out >= 3) {
        uint32_t group = 0;
        int have = 0;
        size_t j = i;
        while (have < 4) {
            if (j == length) return {i, out};
            const unsigned char c = text[j++];
            const uint8_t v = tables::kDecodeValue[c];
            if (v == tables::kOutside) {
                if (c == '=') return {i, out};
                continue;
            }
            group = (group << 6) | v;
            ++have;
        }
        destination[out] = static_cast<unsigned char>(group >> 16);
        destination[out + 1] = static_cast<unsigned char>(group >> 8);
        destination[out + 2] = static_cast<unsigned char>(group);
        out += 3;
        i = j;
    }
    return {i, out};
}

// Steps back over the leftover characters, then over anything outside the alphabet before them.
// For "TWFu\nQQ" with end 7 and leftover 2, pos goes to 5, then to 4. The second loop has no lower
// bound of its own; the decoded group is what stops it.
size_t EndOfDecodedGroups(const unsigned char* text, size_t end, size_t leftover) noexcept {
    size_t pos = end;
    while (leftover > 0) {
        if (IsAlphabet(text[--pos])) --leftover;
    }
    while (!IsAlphabet(text[pos - 1])) --pos;
    return pos;
}

// The members not listed keep their null defaults: this set has no streaming variant and no
// observed kernels.
const KernelSet kPortableKernels = {"portable", PortableEncodeGroups, PortableEncodeLines, PortableDecodeGroups};

}  // namespace kvz::kernels
