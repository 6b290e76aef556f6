// C escapes in option values (--break) and in text shown to the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvzhost {

// Turns `\r`, `\n`, `\t`, `\\` and `\xHH` (exactly two hex digits) into the
// bytes they stand for; every other character stands for itself. Returns
// std::nullopt and a reason in `error` for any other backslash sequence, so
// that a typo such as `\m` is reported instead of silently kept.
std::optional<std::string> ParseCEscapes(std::string_view text, std::string* error);

// The reverse for display: control characters, backslash and bytes of 0x80
// and above become escapes; printable ASCII is kept as it is.
std::string EscapeForDisplay(std::string_view bytes);

}  // namespace kvzhost
