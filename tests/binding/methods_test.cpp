// The global methods and the class methods of an object without handlers:
// the same results, tagged with encoding 0, nil where nothing comes out, no
// string leaked and the inputs left as they were.
#include <gtest/gtest.h>

#include <string>

#include "binding_host.h"

namespace binding_testing {
namespace {

struct BreakSetting {
    int32_t position;
    std::optional<std::string> text;  // nullopt: a nil break string
};

const BreakSetting kBreakSettings[] = {
    {0, std::nullopt}, {76, std::string("\r\n")}, {75, std::string("\r\n")}, {77, std::string("\r\n")},
    {1, std::string("\n")}, {4, std::string("--")}, {3, std::string("<br/>\r\n")}, {-5, std::string("\r\n")},
    {76, std::string()}, {76, std::nullopt}, {64, std::string("\0\xff", 2)},
};

const std::string kInputs[] = {
    "f", "fo", "foo", "foobar", std::string("\0\0\0\0", 4), TestBytes(57), TestBytes(58), TestBytes(256, 7),
    TestBytes(1000, 3), TestBytes(3 * 4096 + 2, 5),
};

using Methods = PluginTest;

TEST_P(Methods, GlobalAndClassMethodsAgreeAndRoundTrip) {
    HostObject object = host->NewObject();
    ASSERT_NE(object, nullptr);
    const std::size_t baseline = host->LiveStrings();
    for (const std::string& bytes : kInputs) {
        for (const BreakSetting& setting : kBreakSettings) {
            SCOPED_TRACE(::testing::Message() << bytes.size() << " bytes, break " << setting.position << " / "
                                              << (setting.text ? std::to_string(setting.text->size()) : "nil"));
            HostString s = host->MakeString(bytes);
            HostString breakstring = host->MakeString(setting.text);

            HostString global = host->CallGlobalEncode(s, setting.position, breakstring);
            HostString viaClass = host->CallClassEncode(object, s, setting.position, breakstring);
            ASSERT_NE(global, nullptr);
            ASSERT_NE(viaClass, nullptr);
            EXPECT_EQ(host->StringEncoding(global), 0u);
            EXPECT_EQ(host->StringEncoding(viaClass), 0u);
            const std::string text = *host->ReadString(global);
            EXPECT_EQ(text, ReferenceEncode(bytes, setting.position, setting.text.value_or("")));
            EXPECT_EQ(host->ReadString(viaClass), text);

            HostString decoded = host->CallGlobalDecode(global);
            HostString decodedViaClass = host->CallClassDecode(object, viaClass);
            EXPECT_EQ(host->StringEncoding(decoded), 0u);
            EXPECT_EQ(host->StringEncoding(decodedViaClass), 0u);
            // A break string made of alphabet characters would be decoded too.
            if (setting.text != "<br/>\r\n") {
                EXPECT_EQ(host->ReadString(decoded), bytes);
                EXPECT_EQ(host->ReadString(decodedViaClass), bytes);
            } else {
                EXPECT_EQ(host->ReadString(decoded), host->ReadString(decodedViaClass));
            }

            EXPECT_EQ(host->ReadString(s), bytes) << "the input string was changed";
            EXPECT_EQ(host->ReadString(breakstring), setting.text);
            host->ReleaseStrings({s, breakstring, global, viaClass, decoded, decodedViaClass});
            ASSERT_EQ(host->LiveStrings(), baseline);
        }
    }
}

TEST_P(Methods, KnownTextsComeOutExactly) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const Case& c : cases) {
        HostString s = host->MakeString(c.bytes);
        EXPECT_EQ(Take(host->CallGlobalEncode(s, 0, nullptr)), c.text);
        host->ReleaseString(s);
        HostString t = host->MakeString(c.text);
        EXPECT_EQ(Take(host->CallGlobalDecode(t)), c.bytes);
        host->ReleaseString(t);
    }
}

TEST_P(Methods, DecodingIsLenient) {
    struct Case {
        std::string text;
        std::string bytes;
    };
    const Case cases[] = {
        {"Zm9v\r\nYmFy", "foobar"}, {"Zm9vYmFy", "foobar"}, {"Zm9vYg", "foob"}, {"=Zm9v", "foo"},
        {"Zm8=Zm9v", "fo"}, {"Zm 9v-_Ym\xff" "Fy", "foobar"}, {"Zm9vY", "foo"},
    };
    HostObject object = host->NewObject();
    for (const Case& c : cases) {
        HostString t = host->MakeString(c.text);
        EXPECT_EQ(Take(host->CallGlobalDecode(t)), c.bytes) << c.text;
        EXPECT_EQ(Take(host->CallClassDecode(object, t)), c.bytes) << c.text;
        host->ReleaseString(t);
    }
}

TEST_P(Methods, NothingToReturnGivesNilAndLeaksNothing) {
    HostObject object = host->NewObject();
    const std::size_t baseline = host->LiveStrings();
    HostString crlf = host->MakeString("\r\n");
    HostString empty = host->MakeString("");
    EXPECT_EQ(host->CallGlobalEncode(nullptr, 76, crlf), nullptr);
    EXPECT_EQ(host->CallClassEncode(object, nullptr, 76, crlf), nullptr);
    EXPECT_EQ(host->CallGlobalEncode(empty, 76, crlf), nullptr);
    EXPECT_EQ(host->CallClassEncode(object, empty, 0, nullptr), nullptr);
    EXPECT_EQ(host->CallGlobalDecode(nullptr), nullptr);
    EXPECT_EQ(host->CallClassDecode(object, nullptr), nullptr);
    EXPECT_EQ(host->CallGlobalDecode(empty), nullptr);
    for (const char* noAlphabet : {"!!!\r\n", "====", "-_-_", "\xff\x80", "="}) {
        HostString t = host->MakeString(noAlphabet);
        EXPECT_EQ(host->CallGlobalDecode(t), nullptr) << noAlphabet;
        EXPECT_EQ(host->CallClassDecode(object, t), nullptr) << noAlphabet;
        host->ReleaseString(t);
    }
    EXPECT_EQ(host->BuildStringCalls(), 0) << "no host string is made for an empty result";
    host->ReleaseStrings({crlf, empty});
    EXPECT_EQ(host->LiveStrings(), baseline);
}

TEST_P(Methods, AFailedBuildStringGivesNilAndLeaksNothing) {
    HostObject object = host->NewObject();
    const std::size_t baseline = host->LiveStrings();
    HostString s = host->MakeString(TestBytes(300));
    HostString text = host->MakeString("Zm9vYmFy");
    host->FailBuildStrings(standin::kAlways);
    EXPECT_EQ(host->CallGlobalEncode(s, 76, nullptr), nullptr);
    EXPECT_EQ(host->CallClassEncode(object, s, 76, nullptr), nullptr);
    EXPECT_EQ(host->CallGlobalDecode(text), nullptr);
    EXPECT_EQ(host->CallClassDecode(object, text), nullptr);
    EXPECT_EQ(host->FailedBuildStrings(), 4);
    host->ResetFaults();
    EXPECT_EQ(Take(host->CallGlobalDecode(text)), "foobar");
    host->ReleaseStrings({s, text});
    EXPECT_EQ(host->LiveStrings(), baseline);
}

INSTANTIATE_TEST_SUITE_P(Placement, Methods, ::testing::Bool(), PlacementName);

}  // namespace
}  // namespace binding_testing
