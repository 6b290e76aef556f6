// The rules for one group: the decoder's whole rule set (what is passed
// over, where a "=" ends decoding, how many characters make a byte), a
// plain group each way, and the encoder's last, partial group; and the
// short runs that Base64EncodeBytes and Base64DecodeText do on their own
// with them. The drivers run everything that no block covers, or that is
// not provably plain, through these, so there is one statement of each
// rule. The rules a caller outside the codec counts by (IsAlphabet,
// kGroupCharacters, PadEndsText, kFirstByteCharacters) are public:
// kvzhost cuts its stream with them.
// Plain inline functions, compiled for the baseline in every file; forced
// inline, because GCC will not inline a baseline function into code
// compiled for a wider target on its own in some builds (32-bit x86), and a
// call per character is most of the work where these run.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/group_rules.h is baseline code: include it before the target region"
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/base64.h"
#include "codec/tables.h"

#define KVZ_RULE [[gnu::always_inline]] inline

namespace kvz::rules {

// The character values (tables::kDecodeValue) as a plain array: indexing a
// std::array is itself a function that the same builds do not inline.
struct CharValues {
    uint8_t of[256];
};
inline constexpr CharValues kCharValues = [] {
    CharValues values{};
    for (size_t c = 0; c < 256; ++c) values.of[c] = tables::kDecodeValue[c];
    return values;
}();

// An alphabet character: one that a group counts. Everything else is
// passed over, a "=" included, except where PadEndsText says it ends the text.
KVZ_RULE constexpr bool IsAlphabet(unsigned char c) noexcept { return kCharValues.of[c] != tables::kOutside; }

// A group is this many alphabet characters; the encoder pads its last one
// to as many with "=".
inline constexpr int kGroupCharacters = 4;

// A "=" met while a group that holds `found` of its characters (0 to 3)
// seeks the next one ends the text when it would be the third or fourth;
// before that it is passed over.
KVZ_RULE constexpr bool PadEndsText(int found) noexcept { return found >= 2; }

// The first byte of a group takes its first two characters: a group that
// ends with fewer decodes to nothing.
inline constexpr int kFirstByteCharacters = 2;

// Moves i to the next alphabet character; false when the input runs out.
KVZ_RULE bool Seek(const unsigned char* text, size_t n, size_t& i) noexcept {
    while (i < n && !IsAlphabet(text[i])) ++i;
    return i < n;
}

// As Seek, for the characters where PadEndsText (a group's third and
// fourth): a "=" met at i or on the way ends decoding.
KVZ_RULE bool SeekBeforePad(const unsigned char* text, size_t n, size_t& i) noexcept {
    while (!IsAlphabet(text[i])) {
        if (text[i] == kBase64Pad || ++i == n) return false;
    }
    return true;
}

// Decodes the group that begins at i by the exact rules, writing one byte
// per character after the first. Returns false when decoding ends.
KVZ_RULE bool DecodeOneGroup(const unsigned char* text, size_t n, size_t& i, unsigned char* destination,
                           size_t& out) noexcept {
    static_assert(!PadEndsText(0) && !PadEndsText(1) && PadEndsText(2) && PadEndsText(3),
                  "Seek for the first two characters, SeekBeforePad for the others");
    static_assert(kFirstByteCharacters == 2, "the first byte is written once the second character is found");
    if (!Seek(text, n, i)) return false;
    const unsigned s1 = kCharValues.of[text[i++]];
    if (!Seek(text, n, i)) return false;
    const unsigned s2 = kCharValues.of[text[i++]];
    destination[out++] = static_cast<unsigned char>((s1 << 2) | (s2 >> 4));
    if (i == n || !SeekBeforePad(text, n, i)) return false;
    const unsigned s3 = kCharValues.of[text[i++]];
    destination[out++] = static_cast<unsigned char>(((s2 & 0x0F) << 4) | (s3 >> 2));
    if (i == n || !SeekBeforePad(text, n, i)) return false;
    const unsigned s4 = kCharValues.of[text[i++]];
    destination[out++] = static_cast<unsigned char>(((s3 & 0x03) << 6) | s4);
    return true;
}

// Where the last decoded group ends when the alphabet characters of
// text[0, end) have been decoded as groups except the last `leftover` of
// them (0 to 3): right after that group's fourth character, before the
// characters outside the alphabet that follow it. `start` is where the
// first of those groups began.
KVZ_RULE size_t EndOfDecodedGroups(const unsigned char* text, size_t start, size_t end, size_t leftover) noexcept {
    size_t pos = end;
    while (leftover > 0) {
        if (IsAlphabet(text[--pos])) --leftover;
    }
    while (pos > start && !IsAlphabet(text[pos - 1])) --pos;
    return pos;
}

// The two characters of a 12-bit value as they lie in memory.
KVZ_RULE uint16_t EncodedPair(uint32_t v) noexcept {
    uint16_t pair;
    std::memcpy(&pair, tables::kEncodePair[v].data(), 2);
    return pair;
}

// One group of three bytes to its four characters, each pair copied
// straight from the table as a store of its own: built up in a register
// and stored once (as the compiler merges two stores of values it holds),
// the group would also wait for the merge.
KVZ_RULE void EncodeOneGroup(const unsigned char* source, unsigned char* destination) noexcept {
    const uint32_t v = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
    std::memcpy(destination, tables::kEncodePair[v >> 12].data(), 2);
    std::memcpy(destination + 2, tables::kEncodePair[v & 0xFFF].data(), 2);
}

// The last group of one or two bytes, padded with "=". Its first two
// characters are one 12-bit pair, a single look-up.
KVZ_RULE void EncodePartialGroup(const unsigned char* source, size_t count, unsigned char* destination) noexcept {
    const unsigned x = (unsigned{source[0]} << 8) | (count > 1 ? source[1] : 0u);
    std::memcpy(destination, tables::kEncodePair[x >> 4].data(), 2);
    destination[2] = count > 1 ? static_cast<unsigned char>(Base64Alphabet[(x & 0x0F) << 2]) : kBase64Pad;
    destination[3] = kBase64Pad;
}

// The "=" that end a text of n characters counted from where a group
// begins: the last character if it is a "=" in the group's third or fourth
// place, and the one before it too if that is a "=" in the third. Decoding
// ends at the first of them.
KVZ_RULE size_t EndingPads(const unsigned char* text, size_t n) noexcept {
    if (n == 0 || text[n - 1] != kBase64Pad || (n - 1) % 4 < 2) return 0;
    return (n - 2) % 4 == 2 && text[n - 2] == kBase64Pad ? 2 : 1;
}

// The "=" of the last group of n bytes over the characters a zero-padded
// group put there, `end` the end of the text.
KVZ_RULE void PadLastGroup(size_t n, unsigned char* end) noexcept {
    const size_t rest = n % 3;
    if (rest == 0) return;
    end[-1] = kBase64Pad;
    if (rest == 1) end[-2] = kBase64Pad;
}

// Four alphabet characters to their three bytes; false (and nothing
// written) when any of them is outside the alphabet.
KVZ_RULE bool DecodeOneGroupIfPlain(const unsigned char* chars, unsigned char* destination) noexcept {
    const auto& t = tables::kDecodeShifted;
    const uint32_t v = t[0][chars[0]] | t[1][chars[1]] | t[2][chars[2]] | t[3][chars[3]];
    if ((v & tables::kDecodeInvalidBit) != 0) return false;
    destination[0] = static_cast<unsigned char>(v >> 16);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v);
    return true;
}

// A whole short input of n bytes, no line breaks: the groups one by one,
// then the partial group. Returns the characters written.
KVZ_RULE size_t EncodeShortInput(const unsigned char* source, size_t n, unsigned char* destination) noexcept {
    unsigned char* d = destination;
    // Counted down rather than divided by three: for a few bytes the
    // division's latency is most of the call.
    size_t left = n;
    for (; left >= 3; left -= 3, source += 3, d += 4) EncodeOneGroup(source, d);
    // Each partial group with its count known here, so that both are
    // straight-line code ending in a return of their own rather than a
    // shared tail that one of them jumps out to and back (bench/README.md).
    if (left == 0) return static_cast<size_t>(d - destination);
    if (left == 1) {
        EncodePartialGroup(source, 1, d);
        return static_cast<size_t>(d + 4 - destination);
    }
    EncodePartialGroup(source, 2, d);
    return static_cast<size_t>(d + 4 - destination);
}

// A whole short text of n characters: plain groups four characters at a
// time, everything else by the exact rules. Returns the bytes written.
KVZ_RULE size_t DecodeShortText(const unsigned char* text, size_t n, unsigned char* destination) noexcept {
    size_t i = 0;
    size_t out = 0;
    while (i < n) {
        if (n - i >= 4 && DecodeOneGroupIfPlain(text + i, destination + out)) {
            i += 4;
            out += 3;
            continue;
        }
        if (!DecodeOneGroup(text, n, i, destination, out)) break;
    }
    return out;
}

}  // namespace kvz::rules
