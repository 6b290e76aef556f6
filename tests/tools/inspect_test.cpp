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

// Everything after the "plug-in: PATH" line, for the plug-in as built, but
// for the kernel set, which is this processor's (tests/cpus checks it on
// processors that must get each set).
const std::string kExpectedRegistration = std::string() +
    "interface version: 9\n"
    "kvzhost's kernel set on this processor (not read from the plug-in): \n"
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

// The text after the first line, the kernel set's name left out.
std::string AfterFirstLine(const std::string& text) {
    const auto end = text.find('\n');
    std::string rest = end == std::string::npos ? std::string() : text.substr(end + 1);
    const std::string set = "kvzhost's kernel set on this processor (not read from the plug-in): ";
    if (const auto at = rest.find(set); at != std::string::npos) {
        const auto name = at + set.size();
        rest.erase(name, rest.find('\n', name) - name);
    }
    return rest;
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

// --plugin with a bare file name is the file in the working directory, as
// a path on a command line is read (not a name for the library search).
TEST_F(KvzhostTest, ABarePluginNameIsTheFileInTheWorkingDirectory) {
    std::filesystem::copy_file(KVZ_PLUGIN_PATH, Work("myplug.so"));
    const ProgramResult inspected = Kvzhost({"inspect", "--plugin", "myplug.so"});
    ASSERT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_EQ(inspected.out.substr(0, inspected.out.find('\n')), "plug-in: ./myplug.so");
    EXPECT_EQ(AfterFirstLine(inspected.out), kExpectedRegistration);
    WriteFile(Work("in.txt"), "hello");
    const ProgramResult encoded = Kvzhost({"in.txt", "--plugin", "myplug.so"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "aGVsbG8=\n");
}

// A copy of the program with no plug-in where it looks: it says every place
// it searched, and never falls back to the plug-in of the build tree.
TEST_F(KvzhostTest, WithoutAPluginWhereItLooksTheProgramNamesEveryPlace) {
    if (std::string_view(KVZHOST_PATH).ends_with("-emulated")) GTEST_SKIP() << "the program runs under an emulator";
    std::filesystem::create_directory(Work("bin"));
    std::filesystem::copy_file(KVZHOST_PATH, Work("bin/kvzhost"));
    std::filesystem::permissions(Work("bin/kvzhost"), std::filesystem::perms(0755));
    WriteFile(Work("in.txt"), "hello");
    const ProgramResult result = RunProgram({Work("bin/kvzhost").string(), "in.txt"}, Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 1) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    const std::string folder = std::filesystem::canonical(Work("")).string();
    for (const std::string& place : {folder + "/bin/" KVZ_PLUGIN_FILE_NAME, folder + "/host/" KVZ_PLUGIN_FILE_NAME}) {
        EXPECT_NE(result.err.find(place), std::string::npos) << result.err;
    }
}

}  // namespace
}  // namespace kvzhost_test
