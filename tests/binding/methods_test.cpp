// The global methods and the class methods of an object without handlers:
// the same results, tagged with encoding 0, nil where nothing comes out, no
// string leaked and the inputs left as they were.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/plugin_fixture.h"
#include "same_bytes.h"

namespace binding_testing {
namespace {

using namespace plugin_testing;
using harness::TestBytes;

// Sends a table of inputs and break settings through the global methods and through an object
// without handlers, and compares both with the reference encoder and with each other. Smaller
// tables fix exact texts, lenient decoding and the cases that end in nil. Host strings are counted
// before and after, so results and inputs have to be released by the test itself, directly or
// through Take.
struct BreakSetting {
    int32_t position;
    std::optional<std::string> text;  // nullopt: a nil break string
};

// Besides 76, the positions include 75 and 77, which are no multiples of four, 1 and 3, which are
// shorter than a group, and a negative one. The last break string holds a zero byte, so its length
// is passed explicitly; without it the string would end before that byte.
const BreakSetting kBreakSettings[] = {
    {0, std::nullopt}, {76, std::string("\r\n")}, {75, std::string("\r\n")}, {77, std::string("\r\n")},
    {1, std::string("\n")}, {4, std::string("--")}, {3, std::string("<br/>\r\n")}, {-5, std::string("\r\n")},
    {76, std::string()}, {76, std::nullopt}, {64, std::string("\0\xff", 2)},
};

// The lengths cover one, two and no bytes left over after the last full group. 57 bytes fill
// exactly one line of 76 characters and 58 begin a second one; 12290 bytes run past the encoder's
// 4096th group. An empty input is left out because the test below asserts that each result is not
// nil.
const std::string kInputs[] = {
    "f", "fo", "foo", "foobar", std::string("\0\0\0\0", 4), TestBytes(57), TestBytes(58), TestBytes(256, 7),
    TestBytes(1000, 3), TestBytes(3 * 4096 + 2, 5),
};

using Methods = PlacedPluginTest;

TEST_P(Methods, GlobalAndClassMethodsAgreeAndRoundTrip) {
    HostObject object = host_->NewObject();
    ASSERT_NE(object, nullptr);
    // Taken after the object is made, so anything the object holds is part of the baseline.
    const std::size_t baseline = host_->LiveStrings();
    for (const std::string& bytes : kInputs) {
        for (const BreakSetting& setting : kBreakSettings) {
            SCOPED_TRACE(::testing::Message() << bytes.size() << " bytes, break " << setting.position << " / "
                                              << (setting.text ? std::to_string(setting.text->size()) : "nil"));
            HostString s = host_->MakeString(bytes);
            HostString breakstring = host_->MakeString(setting.text);

            HostString global = host_->CallGlobalEncode(s, setting.position, breakstring);
            HostString viaClass = host_->CallClassEncode(object, s, setting.position, breakstring);
            ASSERT_NE(global, nullptr);
            ASSERT_NE(viaClass, nullptr);
            EXPECT_EQ(host_->StringEncoding(global), 0u);
            EXPECT_EQ(host_->StringEncoding(viaClass), 0u);
            const std::string text = *host_->ReadString(global);
            // A nil break string is expected to behave like an empty one, so {76, nil} and {76,
            // ""} must give the same text.
            EXPECT_SAME_BYTES(reference::Encode(bytes, setting.position, setting.text.value_or("")), text);
            EXPECT_SAME_BYTES(text, host_->ReadString(viaClass));

            HostString decoded = host_->CallGlobalDecode(global);
            HostString decodedViaClass = host_->CallClassDecode(object, viaClass);
            EXPECT_EQ(host_->StringEncoding(decoded), 0u);
            EXPECT_EQ(host_->StringEncoding(decodedViaClass), 0u);
            // A break string made of alphabet characters would be decoded too.
            if (setting.text != "<br/>\r\n") {
                EXPECT_SAME_BYTES(bytes, host_->ReadString(decoded));
                EXPECT_SAME_BYTES(bytes, host_->ReadString(decodedViaClass));
            } else {
                EXPECT_SAME_BYTES(host_->ReadString(decoded), host_->ReadString(decodedViaClass));
            }

            EXPECT_SAME_BYTES(bytes, host_->ReadString(s)) << "the input string was changed";
            EXPECT_EQ(host_->ReadString(breakstring), setting.text);
            host_->ReleaseStrings({s, breakstring, global, viaClass, decoded, decodedViaClass});
            // An assert inside the loop stops at the first combination that leaks, while the trace
            // still names it.
            ASSERT_EQ(host_->LiveStrings(), baseline);
        }
    }
}

TEST_P(Methods, KnownTextsComeOutExactly) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The last case reaches the end of the alphabet: the bytes 00 FF FE split into the six-bit
    // values 0, 15, 63 and 62, which are A, P, / and +.
    const Case cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        HostString s = host_->MakeString(c.bytes);
        EXPECT_EQ(Take(host_->CallGlobalEncode(s, 0, nullptr)), c.text);
        host_->ReleaseString(s);
        HostString t = host_->MakeString(c.text);
        EXPECT_EQ(Take(host_->CallGlobalDecode(t)), c.bytes);
        host_->ReleaseString(t);
    }
}

TEST_P(Methods, DecodingIsLenient) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    // Characters outside the alphabet are skipped, and so is a = before any group. A = inside a
    // group ends the decoding: "Zm8=Zm9v" gives "fo" and the rest is ignored. Missing padding is
    // accepted, but the lone Y in "Zm9vY" carries six bits, less than a byte, and is dropped. The
    // literal is split after \xff because F would otherwise be read as another hex digit.
    const Case cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {"Zm9vYmFy", "foobar"}, {"Zm9vYg", "foob"}, {"=Zm9v", "foo"},
        {"Zm8=Zm9v", "fo"}, {"Zm 9v-_Ym\xff" "Fy", "foobar"}, {"Zm9vY", "foo"},
    };
    HostObject object = host_->NewObject();
    for (const Case& c : cases) {
        HostString t = host_->MakeString(c.text);
        EXPECT_EQ(Take(host_->CallGlobalDecode(t)), c.bytes) << c.text;
        EXPECT_EQ(Take(host_->CallClassDecode(object, t)), c.bytes) << c.text;
        host_->ReleaseString(t);
    }
}

TEST_P(Methods, NothingToReturnGivesNilAndLeaksNothing) {
    HostObject object = host_->NewObject();
    const std::size_t baseline = host_->LiveStrings();
    HostString crlf = host_->MakeString("\r\n");
    HostString empty = host_->MakeString("");
    EXPECT_EQ(host_->CallGlobalEncode(nullptr, 76, crlf), nullptr);
    EXPECT_EQ(host_->CallClassEncode(object, nullptr, 76, crlf), nullptr);
    EXPECT_EQ(host_->CallGlobalEncode(empty, 76, crlf), nullptr);
    EXPECT_EQ(host_->CallClassEncode(object, empty, 0, nullptr), nullptr);
    EXPECT_EQ(host_->CallGlobalDecode(nullptr), nullptr);
    EXPECT_EQ(host_->CallClassDecode(object, nullptr), nullptr);
    EXPECT_EQ(host_->CallGlobalDecode(empty), nullptr);
    // None of these holds a character the decoder accepts; - and _ do not stand in for + and /.
    for (const char* noAlphabet : {"!!!\r\n", "====", "-_-_", "\xff\x80", "="}) {
        HostString t = host_->MakeString(noAlphabet);
        EXPECT_EQ(host_->CallGlobalDecode(t), nullptr) << noAlphabet;
        EXPECT_EQ(host_->CallClassDecode(object, t), nullptr) << noAlphabet;
        host_->ReleaseString(t);
    }
    EXPECT_EQ(host_->BuildStringCalls(), 0) << "no host string is made for an empty result";
    host_->ReleaseStrings({crlf, empty});
    EXPECT_EQ(host_->LiveStrings(), baseline);
}

TEST_P(Methods, AFailedBuildStringGivesNilAndLeaksNothing) {
    HostObject object = host_->NewObject();
    const std::size_t baseline = host_->LiveStrings();
    HostString s = host_->MakeString(TestBytes(300));
    HostString text = host_->MakeString("Zm9vYmFy");
    // Set after the inputs are made, so that only the plug-in's own requests fail.
    host_->FailBuildStrings(standin::kAlways);
    EXPECT_EQ(host_->CallGlobalEncode(s, 76, nullptr), nullptr);
    EXPECT_EQ(host_->CallClassEncode(object, s, 76, nullptr), nullptr);
    EXPECT_EQ(host_->CallGlobalDecode(text), nullptr);
    EXPECT_EQ(host_->CallClassDecode(object, text), nullptr);
    // One failure for each of the four calls: a failed request is not repeated within a call.
    EXPECT_EQ(host_->FailedBuildStrings(), 4);
    host_->ResetFaults();
    EXPECT_EQ(Take(host_->CallGlobalDecode(text)), "foobar");
    host_->ReleaseStrings({s, text});
    EXPECT_EQ(host_->LiveStrings(), baseline);
}

// Each test above runs for both values of the bool parameter.
INSTANTIATE_TEST_SUITE_P(Placement, Methods, ::testing::Bool(), PlacementName);

}  // namespace
}  // namespace binding_testing
