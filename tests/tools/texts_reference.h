// What decoding texts written one after the other gives, as base64 decodes
// them: the text up to a "=" in a group's third or fourth place decoded by
// one call, then what follows it as a text of its own. Where a text ends is
// worked out here byte by byte from the alphabet as written out below, not
// taken from the code under test; each text is decoded by `decode` (one
// call of the codec). For the pieces test and the pieces fuzzer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace texts_reference {

inline bool IsAlphabet(char c) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return kAlphabet.find(c) != std::string_view::npos;
}

template <typename Decode>
std::string DecodeTextByText(std::string_view text, Decode decode) {
    std::string out;
    std::size_t start = 0;
    int place = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsAlphabet(text[i])) {
            place = (place + 1) % 4;
        } else if (text[i] == '=' && place >= 2) {
            out += decode(text.substr(start, i + 1 - start));
            start = i + 1;
            place = 0;
        }
    }
    return out + decode(text.substr(start));
}

}  // namespace texts_reference
