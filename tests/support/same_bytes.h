// Compares two byte strings of any size without printing them whole:
// GoogleTest's EXPECT_EQ on multi-megabyte strings builds a diff of every
// line against every other, which for a few MB of text runs out of memory.
// This one says what a reader needs: both lengths and hashes, the first
// offset (and line) where they differ, and a short escaped excerpt of each.
//
//     EXPECT_PRED_FORMAT2(kvz_test::SameBytes, expected, actual);
//     ASSERT_SAME_BYTES(expected, actual) << "with width " << w;
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kvz_test {

// Either side may be nil (an absent std::optional<std::string>): nil equals
// nil only.
::testing::AssertionResult SameBytesOrNil(const char* expectedExpression, const char* actualExpression,
                                          std::optional<std::string_view> expected,
                                          std::optional<std::string_view> actual);

inline std::optional<std::string_view> BytesOf(std::string_view bytes) { return bytes; }
inline std::optional<std::string_view> BytesOf(const std::string& bytes) { return std::string_view(bytes); }
inline std::optional<std::string_view> BytesOf(const char* bytes) { return std::string_view(bytes); }
inline std::optional<std::string_view> BytesOf(const std::optional<std::string>& bytes) {
    return bytes ? std::optional<std::string_view>(*bytes) : std::nullopt;
}

template <typename Expected, typename Actual>
::testing::AssertionResult SameBytes(const char* expectedExpression, const char* actualExpression,
                                     const Expected& expected, const Actual& actual) {
    return SameBytesOrNil(expectedExpression, actualExpression, BytesOf(expected), BytesOf(actual));
}

}  // namespace kvz_test

#define EXPECT_SAME_BYTES(expected, actual) EXPECT_PRED_FORMAT2(::kvz_test::SameBytes, expected, actual)
#define ASSERT_SAME_BYTES(expected, actual) ASSERT_PRED_FORMAT2(::kvz_test::SameBytes, expected, actual)
