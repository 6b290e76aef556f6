// The group rules that callers outside the codec count by, against the
// decoder itself: where a "=" ends a text, how many characters make the
// first byte, and the block count that moves a group on by a whole block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/group_count.h"
#include "codec/group_rules.h"
#include "codec/sizes.h"

namespace {

std::string Decode(std::string_view text) {
    std::vector<unsigned char> out(kvz::DecodedCapacity(static_cast<int32_t>(text.size())) + 1);
    const int32_t n = kvz::Base64DecodeText(reinterpret_cast<const unsigned char*>(text.data()),
                                            static_cast<int32_t>(text.size()), out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n));
}

TEST(GroupRules, APadEndsTheTextWhereTheRuleSaysAndIsPassedOverElsewhere) {
    // A "=" after `found` characters of a group (some after a blank or a
    // stray byte on the way), then a whole group: decoded only when the
    // "=" was passed over.
    for (const std::string_view between : {"", "\n", "*"}) {
        for (int found = 0; found < kvz::rules::kGroupCharacters; ++found) {
            const std::string text = "QUJD" + std::string("RERE").substr(0, found) + std::string(between) + "=QUJD";
            const std::string head = Decode("QUJD" + std::string("RERE").substr(0, found));
            const std::string whole = Decode("QUJD" + std::string("RERE").substr(0, found) + "QUJD");
            EXPECT_EQ(Decode(text), kvz::rules::PadEndsText(found) ? head : whole) << text;
        }
    }
}

TEST(GroupRules, TheFirstByteTakesSoManyCharacters) {
    for (int count = 0; count <= kvz::rules::kGroupCharacters; ++count) {
        const std::string text = std::string("QUJD").substr(0, static_cast<std::size_t>(count));
        EXPECT_EQ(Decode(text).empty(), count < kvz::rules::kFirstByteCharacters) << text;
        EXPECT_EQ(Decode("==\n" + text + "\n").empty(), count < kvz::rules::kFirstByteCharacters) << text;
    }
}

TEST(GroupRules, TheAlphabetIsTheEncodersAndNothingElse) {
    int count = 0;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        const bool inAlphabet = std::string_view(kvz::Base64Alphabet, 64).find(static_cast<char>(c)) != std::string_view::npos;
        EXPECT_EQ(kvz::rules::IsAlphabet(byte), inAlphabet) << c;
        count += kvz::rules::IsAlphabet(byte) ? 1 : 0;
    }
    EXPECT_EQ(count, 64);
}

// The block count against the rules byte by byte: random blocks, mostly
// clean, with now and then one byte of any value.
TEST(GroupCount, CountsABlockAsItsBytesOneByOne) {
    std::mt19937 random(7);
    std::string block(kvz::count::kBlock, 'A');
    for (int round = 0; round < 3000; ++round) {
        for (char& c : block) c = random() % 32 == 0 ? "\n\r\t "[random() % 4] : kvz::Base64Alphabet[random() % 64];
        if (round % 2) block[random() % block.size()] = static_cast<char>(round / 2 % 256);
        unsigned alphabet = 0;
        bool clean = true;
        for (const char c : block) {
            const auto byte = static_cast<unsigned char>(c);
            alphabet += kvz::rules::IsAlphabet(byte) ? 1 : 0;
            clean = clean && (kvz::rules::IsAlphabet(byte) || kvz::count::IsBlank(byte));
        }
        const kvz::count::BlockCount count =
            kvz::count::CountBlock(reinterpret_cast<const unsigned char*>(block.data()));
        ASSERT_EQ(count.alphabet, alphabet) << "round " << round;
        ASSERT_EQ(count.clean, clean) << "round " << round;
    }
}

}  // namespace
