// The comparison the tests use for large outputs: a failure names the first
// difference and stays short however large the strings are.

#include <gtest/gtest.h>

#include <string>

#include "same_bytes.h"

namespace {

TEST(SameBytes, NamesTheFirstDifferenceInAShortReport) {
    // Three MB of lines that differ in one byte of the last one.
    std::string expected;
    while (expected.size() < (3u << 20)) expected += std::string(76, 'Q') + "\n";
    std::string actual = expected;
    // The loop stops at 40854 lines of 77 bytes, 3145758 in all, so `at` is 3145748: a 'Q' with
    // eight more after it before the newline.
    const std::size_t at = actual.size() - 10;
    actual[at] = '\xff';
    const ::testing::AssertionResult result = kvz_test::SameBytes("want", "got", expected, actual);
    ASSERT_FALSE(result);
    const std::string report = result.message();
    EXPECT_LT(report.size(), 400u) << report;
    const std::size_t line = at / 77 + 1, column = at % 77 + 1;
    EXPECT_NE(report.find("got differs from want first at byte " + std::to_string(at) + " (line " +
                          std::to_string(line) + ", column " + std::to_string(column) + ")"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(std::to_string(expected.size()) + " bytes"), std::string::npos) << report;
    // The odd byte must appear as a printable escape with its neighbours on both sides.
    EXPECT_NE(report.find("QQQQ\\xffQQQQ"), std::string::npos) << report;
}

TEST(SameBytes, TellsAPrefixAndNilApart) {
    // All three bytes of "abc" match, so the first difference is offset 3, where the shorter
    // string ends.
    const ::testing::AssertionResult shorter = kvz_test::SameBytes("want", "got", std::string("abcdef"), "abc");
    ASSERT_FALSE(shorter);
    EXPECT_NE(std::string(shorter.message()).find("first at byte 3"), std::string::npos) << shorter.message();
    EXPECT_NE(std::string(shorter.message()).find(" 3 bytes"), std::string::npos) << shorter.message();

    const std::optional<std::string> nil;
    // An empty string and nil must differ, though neither holds a byte.
    const ::testing::AssertionResult missing = kvz_test::SameBytes("want", "got", std::string(), nil);
    ASSERT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("actual: nil"), std::string::npos) << missing.message();
    EXPECT_TRUE(kvz_test::SameBytes("want", "got", nil, nil));
    // The explicit length keeps the bytes after the leading NUL; without it both sides would be
    // empty.
    EXPECT_TRUE(kvz_test::SameBytes("want", "got", std::string("\0x", 2), std::string_view("\0x", 2)));
}

}  // namespace
