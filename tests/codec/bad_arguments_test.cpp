// Counts and pointers that no correct caller passes still give 0 and touch
// nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "codec/base64.h"

namespace {

TEST(BadArguments, EncodeReturnsZero) {
    const unsigned char source[3] = {'f', 'o', 'o'};
    const unsigned char breakBytes[2] = {'\r', '\n'};
    unsigned char destination[8] = {};
    EXPECT_EQ(kvz::Base64EncodeBytes(source, 0, destination, 76, breakBytes, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(source, -1, destination, 76, breakBytes, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(source, std::numeric_limits<int32_t>::min(), destination, 76, breakBytes, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(nullptr, 3, destination, 76, breakBytes, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(source, 3, nullptr, 76, breakBytes, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(source, 3, destination, 1, nullptr, 2), 0);
    EXPECT_EQ(kvz::Base64EncodeBytes(source, 3, destination, 1, breakBytes, -2), 0);
    for (const unsigned char c : destination) EXPECT_EQ(c, 0);
    // A missing break string with no length just means no breaks.
    EXPECT_EQ(kvz::Base64EncodeBytes(source, 3, destination, 1, nullptr, 0), 4);
}

TEST(BadArguments, EncodedLengthOfNegativeCounts) {
    EXPECT_EQ(kvz::EncodedLength(-1, 76, 2), -1);
    EXPECT_EQ(kvz::EncodedLength(3, 76, -1), -1);
    // The largest counts do not overflow.
    const int32_t max = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(kvz::EncodedLength(max, 1, max), int64_t{715827883} * 4 + int64_t{max} * 715827883);
    // 715827883 groups make one full line of ceil(max / 4) = 536870912 groups.
    EXPECT_EQ(kvz::EncodedLength(max, max, 2), int64_t{715827883} * 4 + 2);
}

TEST(BadArguments, DecodeReturnsZero) {
    const unsigned char text[4] = {'Z', 'm', '9', 'v'};
    unsigned char destination[3] = {};
    EXPECT_EQ(kvz::Base64DecodeText(text, 0, destination), 0);
    EXPECT_EQ(kvz::Base64DecodeText(text, -4, destination), 0);
    EXPECT_EQ(kvz::Base64DecodeText(nullptr, 4, destination), 0);
    EXPECT_EQ(kvz::Base64DecodeText(text, 4, nullptr), 0);
    for (const unsigned char c : destination) EXPECT_EQ(c, 0);
    EXPECT_EQ(kvz::DecodedCapacity(-4), 0);
    EXPECT_EQ(kvz::DecodedCapacity(0), 0);
}

TEST(BadArguments, DecodedCapacityCoversEveryCount) {
    // Three bytes for every four characters, one or two for a trailing two
    // or three, never above the input count.
    const int32_t expected[] = {0, 0, 1, 2, 3, 3, 4, 5, 6};
    for (int32_t n = 0; n <= 8; ++n) EXPECT_EQ(kvz::DecodedCapacity(n), expected[n]) << n;
    const int32_t max = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(kvz::DecodedCapacity(max), max / 4 * 3 + 2);
}

}  // namespace
