// The test vectors of RFC 4648, section 10, through the reference and the
// codec, both ways; and the same text without its "=" decodes alike.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"

namespace {

// Plain C strings are enough here because no vector contains a zero byte.
struct Vector {
    const char* bytes;
    const char* text;
};

// Lengths 0 to 6 cover each remainder modulo 3 at least twice, and so each padding: "f" ends in
// two pads, "fo" in one, "foo" in none.
constexpr Vector kRfc4648Vectors[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// Erases from its own copy, so the caller's text keeps its pads.
std::string WithoutPads(std::string text) {
    std::erase(text, '=');
    return text;
}

TEST(Rfc4648Vectors, EncodeToTheExactText) {
    for (const Vector& v : kRfc4648Vectors) {
        SCOPED_TRACE(v.bytes);
        EXPECT_EQ(reference::Encode(v.bytes, 0, ""), v.text);
        const harness::CodecRun run = harness::CodecEncode(v.bytes, 0, "");
        EXPECT_EQ(run.output, v.text);
        // The count includes the pads: 4 for "f", not 2.
        EXPECT_EQ(run.count, static_cast<int32_t>(std::string(v.text).size()));
    }
}

TEST(Rfc4648Vectors, DecodePaddedAndUnpaddedToTheBytes) {
    for (const Vector& v : kRfc4648Vectors) {
        // Where the text has no pads, both entries are equal and the case simply runs twice.
        for (const std::string& text : {std::string(v.text), WithoutPads(v.text)}) {
            SCOPED_TRACE(text);
            EXPECT_EQ(reference::Decode(text), v.bytes);
            const harness::CodecRun run = harness::CodecDecode(text);
            EXPECT_EQ(run.output, v.bytes);
            EXPECT_EQ(run.count, static_cast<int32_t>(std::string(v.bytes).size()));
        }
    }
}

}  // namespace
