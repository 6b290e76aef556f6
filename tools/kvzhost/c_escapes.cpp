/*
 * Turns backslash escapes into raw bytes and raw bytes into escapes. ParseCEscapes walks the text
 * once and gives up at the first bad sequence, so a caller gets the whole result or none, while
 * EscapeForDisplay has an answer for every byte. The parser accepts each form the display writes,
 * so shown text parses back to the same bytes.
 */
#include "c_escapes.h"

namespace kvzhost {
namespace {

int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> ParseCEscapes(std::string_view text, std::string* error) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps onto the character after the backslash; without this test the switch would read
        // past the end.
        if (++i == text.size()) {
            if (error) *error = "a lone \\ at the end";
            return std::nullopt;
        }
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                // Each digit is bounds-checked before it is read, so `\x4` at the end is refused.
                // `\x4A` gives 4 * 16 + 10 = 74, "J".
                const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    if (error) *error = "\\x needs two hex digits";
                    return std::nullopt;
                }
                bytes += static_cast<char>(high * 16 + low);
                i += 2;
                break;
            }
            default:
                if (error) *error = std::string("unknown escape \\") + text[i];
                return std::nullopt;
        }
    }
    return bytes;
}

std::string EscapeForDisplay(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        // Unsigned, because a negative char would index kHex out of range. 0xE9 picks kHex[14] and
        // kHex[9]: `\xE9`.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\r': shown += "\\r"; break;
            case '\n': shown += "\\n"; break;
            case '\t': shown += "\\t"; break;
            case '\\': shown += "\\\\"; break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    shown += "\\x";
                    shown += kHex[byte >> 4];
                    shown += kHex[byte & 0x0F];
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

}  // namespace kvzhost
