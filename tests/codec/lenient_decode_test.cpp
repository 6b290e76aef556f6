// The lenient decoding rules, one row each, through the reference and the
// codec.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"

namespace {

using namespace std::string_literals;

// Both strings are std::string and not char pointers, so a row can hold a NUL and still know its
// full length.
struct LenientCase {
    const char* rule;
    std::string text;
    std::string bytes;
};

// The s suffix keeps the characters after an embedded NUL, and a literal is split after "\xff"
// because a hex escape would otherwise swallow the 9 that follows. In the "Zh" row, Z is 25 and h
// is 33: 25 * 4 + 33 / 16 = 102, which is "f", and the low four bits of h are lost.
const LenientCase kLenientCases[] = {
    {"padded", "Zm9vYmE=", "fooba"},
    {"unpadded", "Zm9vYmE", "fooba"},
    {"CR LF between lines", "Zm9v\r\nYmFy\r\n", "foobar"},
    {"CR LF inside a group", "Zm\r\n9vYm\r\nFy", "foobar"},
    {"garbage everywhere", " Z!m*9\tv#Y~m F(y) ", "foobar"},
    {"bytes 0x80 and above passed over", "\x80Zm\xff" "9v\xc3\xa9YmFy\xfe", "foobar"},
    {"NUL passed over", "Zm9v\0YmFy"s, "foobar"},
    {"two characters in the last group", "Zm9vYg", "foob"},
    {"three characters in the last group", "Zm9vYmE", "fooba"},
    {"four characters in the last group", "Zm9vYmFy", "foobar"},
    {"a single leftover character yields nothing", "Zm9vY", "foo"},
    {"a single character alone yields nothing", "Z", ""},
    {"a single character with garbage after it", "Z\r\n  ", ""},
    {"the low bits of a last second character are dropped", "Zh", "f"},
    {"the low bits of a last third character are dropped", "Zm9", "fo"},
    {"= in the first place is passed over", "=Zm9v", "foo"},
    {"several = in the first place", "==\r\n=Zm9v", "foo"},
    {"= in the second place is passed over", "Z=m9v", "foo"},
    {"= in first and second place of a later group", "Zm9v=Y=mFy", "foobar"},
    {"= in the third place stops", "Zm=9vYmFy", "f"},
    {"= in the fourth place stops", "Zm9=vYmFy", "fo"},
    {"= in the third place after garbage stops", "Zm\r\n =9vYmFy", "f"},
    {"= in the fourth place after garbage stops", "Zm9\xff-=vYmFy", "fo"},
    {"two padded pieces give only the first", "Zg==Zm8=", "f"},
    {"two padded pieces with a line break between", "Zm8=\r\nZm9v", "fo"},
    {"a piece without padding runs into the next", "Zm9vZg==", "foof"},
    {"- and _ are passed over, not decoded", "-_Zm-9_v", "foo"},
    {"URL-safe text loses its - and _", "--__", ""},
    {"empty input", "", ""},
    {"only garbage", "\r\n \t-_!*\x80\xff", ""},
    {"only =", "====", ""},
    {"+ and / decode", "+/+/", "\xfb\xff\xbf"},
    {"text ending with a line break after the last group", "Zm9vYmFy\r\n", "foobar"},
};

// The reference is held to the table as well as the codec, so a rule that both got wrong in the
// same way would still fail. The expectations do not abort, so one run reports every failing row.
TEST(LenientDecoding, EachRule) {
    for (const LenientCase& c : kLenientCases) {
        SCOPED_TRACE(c.rule);
        EXPECT_EQ(reference::Decode(c.text), c.bytes);
        const harness::CodecRun run = harness::CodecDecode(c.text);
        EXPECT_EQ(run.output, c.bytes);
        EXPECT_EQ(run.count, static_cast<int32_t>(c.bytes.size()));
    }
}

// Every byte value outside the alphabet, alone between two halves of a
// group, is passed over ("=" is not: in the third place it stops).
TEST(LenientDecoding, EveryByteOutsideTheAlphabetIsPassedOver) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The counter is an int, since an unsigned char would wrap from 255 to 0 and never end the
    // loop. The 64 letters and "=" are skipped, which leaves 191 values to test.
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        if (alphabet.find(c) != std::string_view::npos || c == '=') continue;
        SCOPED_TRACE(value);
        // The s suffix makes the first operand a std::string, so + appends the character, NUL
        // included, instead of moving a pointer. The byte lands where the third character of the
        // group is due.
        const std::string text = "Zm"s + c + "9v";
        EXPECT_EQ(reference::Decode(text), "foo");
        EXPECT_EQ(harness::CodecDecode(text).output, "foo");
    }
}

}  // namespace
