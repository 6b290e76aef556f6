// Counting a text's alphabet characters a block at a time, for a caller
// that follows a Base64 text through a stream (kvzhost's cutter): a block
// that holds nothing but alphabet characters and blanks moves every group
// on by its count alone, without looking at each byte's place in its
// group. In the compiler's generic vectors where the target has vector
// registers (SSE2, NEON), else through two tables.
#pragma once

#include <cstddef>
#include <cstring>

#include "codec/group_rules.h"

namespace kvz::count {

// Line breaks and blanks: passed over like any other byte outside the
// alphabet, but the layout of a text rather than something in it.
constexpr bool IsBlank(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

namespace detail {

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
        if (InAlphabetRanges(byte) != rules::IsAlphabet(byte) || InBlankRanges(byte) != IsBlank(byte)) {
            return false;
        }
    }
    return true;
}
static_assert(RangesAreTheAlphabet(), "the vector count's ranges are the codec's alphabet");

}  // namespace detail

// The bytes of one block.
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
namespace detail {

struct Tables {
    unsigned char alphabet[256] = {};
    unsigned char other[256] = {};  // neither alphabet nor blank
};

inline constexpr Tables kTables = [] {
    Tables tables;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        tables.alphabet[c] = rules::IsAlphabet(byte) ? 1 : 0;
        tables.other[c] = rules::IsAlphabet(byte) || IsBlank(byte) ? 0 : 1;
    }
    return tables;
}();

}  // namespace detail

inline BlockCount CountBlock(const unsigned char* bytes) noexcept {
    unsigned alphabet = 0;
    unsigned other = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        alphabet += detail::kTables.alphabet[bytes[i]];
        other |= detail::kTables.other[bytes[i]];
    }
    return {alphabet, other == 0};
}
#endif

}  // namespace kvz::count
