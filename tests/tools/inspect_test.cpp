// kvzhost inspect: prints the built plug-in's class and global methods with
// their declaration texts unchanged, and fails listing the stand-in host's
// complaints about a plug-in with malformed tables.

#include <string>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

// The data block's size and the Yield field's offset, with 8-byte pointers
// and with 4-byte ones (abi/host_abi.h).
constexpr bool k64Bit = sizeof(void*) == 8;
constexpr const char* kDataSize = k64Bit ? "32" : "16";
constexpr const char* kYieldOffset = k64Bit ? "24" : "12";

// Everything after the "plug-in: PATH" line, for the plug-in as built.
const std::string kExpectedRegistration = std::string() +
    "interface version: 9\n"
    "class Base64KVZ\n"
    "  interface version: 9\n"
    "  superclass: none\n"
    "  data size: " + kDataSize + " bytes\n"
    "  methods (3):\n"
    "    EncodeBase64(s as string, breakposition as integer, breakstring as string) as string\n"
    "    DecodeBase64(s as string) as string\n"
    "    Close\n"
    "  events (3):\n"
    "    Start\n"
    "    Working(percent as double) as boolean\n"
    "    Finished(wascanceled as boolean)\n"
    "  properties (1):\n"
    "    Yield as Boolean (field at offset " + kYieldOffset + " of the data block)\n"
    "global methods (2):\n"
    "  EncodeBase64KVZ(s as string,breakposition as integer, breakstring as string) as string\n"
    "  DecodeBase64KVZ(s as string) as string\n"
    "problems: none\n";

std::string AfterFirstLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

TEST_F(KvzhostTest, InspectListsTheRegistrationAsRegistered) {
    const ProgramResult result = Kvzhost({"inspect"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // The default plug-in is the one built beside the program.
    EXPECT_EQ(result.out.rfind("plug-in: ", 0), 0u);
    EXPECT_NE(result.out.find("KVZBase64Plugin"), std::string::npos);
    EXPECT_EQ(AfterFirstLine(result.out), kExpectedRegistration);
}

TEST_F(KvzhostTest, InspectShowsOtherDeclarationsVerbatim) {
    // inspect lists whatever a plug-in registers; it is encode and decode
    // that refuse a plug-in that differs.
    const ProgramResult result = Kvzhost({"inspect", "--plugin", ODD_PLUGIN_PATH});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\n    EncodeBase64Text(s as string, breakposition as integer, breakstring as "
                              "string) as string\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("global methods (1):\n  EncodeBase64KVZ(s  as string,breakposition as integer, "
                              "breakstring as string) as string\nproblems: none\n"),
              std::string::npos)
        << result.out;
}

TEST_F(KvzhostTest, InspectReportsTheHostsProblemsAndFails) {
    const ProgramResult result = Kvzhost({"inspect", "--plugin", BROKEN_PLUGIN_PATH});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("interface version: 8\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("(no declaration)"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("problems ("), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("version 8"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("null declaration"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("problem"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kvzhost_test
