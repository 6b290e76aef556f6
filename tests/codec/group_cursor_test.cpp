// The group cursor against the decoder itself: a text cut where the cursor
// says, and decoded piece by piece, gives the bytes of one decode of the
// whole; it stops where a "=" ends the text; and "decodes to nothing" is
// what the decoder does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/group_cursor.h"
#include "codec/sizes.h"

namespace {

std::string Decode(std::string_view text) {
    std::vector<unsigned char> out(kvz::DecodedCapacity(static_cast<int32_t>(text.size())) + 1);
    const int32_t n = kvz::Base64DecodeText(reinterpret_cast<const unsigned char*>(text.data()),
                                            static_cast<int32_t>(text.size()), out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

// A text of alphabet characters with, now and then, a line break, a stray
// byte or a "=" (which may end the text or be passed over).
std::string RandomText(std::mt19937& random, std::size_t size) {
    static constexpr std::string_view kOdd = "\n\r\t *=#\x80";
    std::string text(size, 'A');
    for (char& c : text) {
        const unsigned pick = random() % 100;
        c = pick < 4 ? kOdd[random() % kOdd.size()] : kvz::Base64Alphabet[random() % 64];
    }
    return text;
}

// Feeds `text` in parts of random sizes (some far over a clean block), the
// open group carried in front of the next part, and decodes each piece.
std::string DecodeInPieces(std::string_view text, std::mt19937& random, bool* ended) {
    kvz::GroupCursor cursor;
    std::string decoded;
    std::string carry;
    std::size_t at = 0;
    *ended = false;
    while (!*ended) {
        const std::size_t part = std::min<std::size_t>(text.size() - at, random() % 2 ? random() % 7 : random() % 6000);
        const bool atEnd = at + part == text.size();
        const std::string_view next = text.substr(at, part);
        at += part;
        const kvz::GroupCursor::Cut cut = cursor.Feed(next, atEnd);
        if (cut.take == 0 && !cut.ended && !atEnd) {
            // The open group began before this part: all of it is carried on.
            carry += next;
            continue;
        }
        decoded += Decode(carry + std::string(next.substr(0, cut.take)));
        carry = std::string(next.substr(cut.take));
        *ended = cut.ended;
        if (atEnd) break;
    }
    EXPECT_TRUE(*ended || carry.empty());
    return decoded;
}

TEST(GroupCursor, CutsWhereDecodingPieceByPieceGivesTheWhole) {
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text = RandomText(random, random() % 20000);
        // Some long clean runs, so that whole blocks are counted at once.
        if (round % 3 == 0) text.insert(0, std::string(5000 + random() % 3000, 'Q'));
        bool ended = false;
        const std::string pieces = DecodeInPieces(text, random, &ended);
        ASSERT_EQ(pieces, Decode(text)) << "round " << round;
    }
}

TEST(GroupCursor, EndsWithTheEqualsSignThatEndsDecoding) {
    struct Case {
        std::string_view text;
        bool ended;
        std::size_t take;
    };
    const Case cases[] = {
        {"Zm9vYg==", true, 7},     // the first "=" of the padding
        {"Zm9vYmE=", true, 8},     // in the fourth place
        {"Zm9v=Y=mFy", false, 10},  // in the first and second place: passed over
        {"Zm9vY", false, 5},       // at the end: all taken
    };
    for (const Case& c : cases) {
        kvz::GroupCursor cursor;
        const kvz::GroupCursor::Cut cut = cursor.Feed(c.text, true);
        EXPECT_EQ(cut.ended, c.ended) << c.text;
        EXPECT_EQ(cut.take, c.take) << c.text;
        EXPECT_EQ(cursor.Ended(), c.ended) << c.text;
    }
    // Not at the end: an open group is left to carry.
    kvz::GroupCursor cursor;
    EXPECT_EQ(cursor.Feed("Zm9vYm", false).take, 4u);
    EXPECT_EQ(cursor.Place(), 2);
}

TEST(GroupCursor, DecodesToNothingAsTheDecoderDoes) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        const std::string text = RandomText(random, random() % 6);
        const std::size_t split = text.empty() ? 0 : random() % text.size();
        EXPECT_EQ(kvz::DecodesToNothing({std::string_view(text).substr(0, split), std::string_view(text).substr(split)}),
                  Decode(text).empty())
            << text;
    }
}

}  // namespace
