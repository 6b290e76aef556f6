// The rules for one group, character by character: the decoder's whole
// rule set (what is passed over, where a "=" ends decoding) and the
// encoder's last, partial group. The drivers run everything that is not
// provably plain through these, so there is one statement of each rule.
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

KVZ_RULE bool IsAlphabet(unsigned char c) noexcept { return kCharValues.of[c] != tables::kOutside; }

// Moves i to the next alphabet character; false when the input runs out.
KVZ_RULE bool Seek(const unsigned char* text, size_t n, size_t& i) noexcept {
    while (i < n && !IsAlphabet(text[i])) ++i;
    return i < n;
}

// As Seek, for the third and fourth characters of a group: a "=" met at i
// or on the way ends decoding.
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

// The last group of one or two bytes, padded with "=".
KVZ_RULE void EncodePartialGroup(const unsigned char* source, size_t count, unsigned char* destination) noexcept {
    const unsigned x0 = source[0];
    const unsigned x1 = count > 1 ? source[1] : 0;
    destination[0] = static_cast<unsigned char>(Base64Alphabet[x0 >> 2]);
    destination[1] = static_cast<unsigned char>(Base64Alphabet[((x0 & 0x03) << 4) | (x1 >> 4)]);
    destination[2] = count > 1 ? static_cast<unsigned char>(Base64Alphabet[(x1 & 0x0F) << 2]) : kBase64Pad;
    destination[3] = kBase64Pad;
}

}  // namespace kvz::rules
