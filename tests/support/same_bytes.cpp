/*
 * Turns a mismatch between two byte strings into a GoogleTest failure message of bounded size.
 * Equal inputs return success before any text is built. If just one side is nil, the message shows
 * the size and opening bytes of the other; otherwise the first difference is located and both
 * sides are excerpted over the same window, so the two excerpts line up.
 */
#include "same_bytes.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace kvz_test {
namespace {

constexpr std::size_t kBefore = 16;  // bytes of context shown before the first difference
constexpr std::size_t kAfter = 32;   // and from it on

// `bytes[from, from + count)` in C notation, printable ASCII as it is.
std::string Excerpt(std::string_view bytes, std::size_t from, std::size_t count) {
    std::string shown = from > 0 ? "..." : "";
    shown += '"';
    const std::size_t end = std::min(bytes.size(), from + count);
    for (std::size_t i = from; i < end; ++i) {
        // Unsigned, so that a byte such as 0x80 is not sign-extended and prints as two hex digits;
        // with the backslash, the x and the terminating NUL that fills the five bytes of
        // `escaped`.
        const auto c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
            case '\n': shown += "\\n"; break;
            case '\r': shown += "\\r"; break;
            case '\t': shown += "\\t"; break;
            case '"': shown += "\\\""; break;
            case '\\': shown += "\\\\"; break;
            default:
                if (c >= 0x20 && c < 0x7f) {
                    shown += static_cast<char>(c);
                } else {
                    char escaped[5];
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                    shown += escaped;
                }
        }
    }
    shown += '"';
    if (end < bytes.size()) shown += "...";
    return shown;
}

// Good for comparing values within one run only, since std::hash may differ between library
// implementations.
std::string Hash(std::string_view bytes) {
    char text[19];
    std::snprintf(text, sizeof text, "%016zx", std::hash<std::string_view>{}(bytes));
    return text;
}

}  // namespace

::testing::AssertionResult SameBytesOrNil(const char* expectedExpression, const char* actualExpression,
                                          std::optional<std::string_view> expectedOrNil,
                                          std::optional<std::string_view> actualOrNil) {
    // Optionals compare by presence first, so nil equals nil but differs from an empty string.
    if (expectedOrNil == actualOrNil) return ::testing::AssertionSuccess();
    if (!expectedOrNil || !actualOrNil) {
        const auto shown = [](std::optional<std::string_view> bytes) {
            return bytes ? std::to_string(bytes->size()) + " bytes: " + Excerpt(*bytes, 0, kAfter) : std::string("nil");
        };
        return ::testing::AssertionFailure() << actualExpression << " differs from " << expectedExpression
                                             << "\n  expected: " << shown(expectedOrNil)
                                             << "\n    actual: " << shown(actualOrNil);
    }
    const std::string_view expected = *expectedOrNil;
    const std::string_view actual = *actualOrNil;
    // With both ends given, the search stops at the end of the shorter string: "abc" against
    // "abcd" differs at byte 3.
    const auto [first, ignored] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const auto at = static_cast<std::size_t>(first - expected.begin());
    const auto line = 1 + std::count(expected.begin(), first, '\n');
    const std::size_t lineStart = expected.substr(0, at).rfind('\n');
    const std::size_t column = lineStart == std::string_view::npos ? at : at - lineStart - 1;
    // Clamped because the subtraction is unsigned. At byte 20 the window is bytes 4 to 51; at byte
    // 5 it is 0 to 36.
    const std::size_t from = at > kBefore ? at - kBefore : 0;
    return ::testing::AssertionFailure()
           << actualExpression << " differs from " << expectedExpression << " first at byte " << at << " (line "
           << line << ", column " << column + 1 << ")\n"
           << "  expected: " << expected.size() << " bytes, hash " << Hash(expected) << ": "
           << Excerpt(expected, from, at - from + kAfter) << "\n"
           << "    actual: " << actual.size() << " bytes, hash " << Hash(actual) << ": "
           << Excerpt(actual, from, at - from + kAfter);
}

}  // namespace kvz_test
