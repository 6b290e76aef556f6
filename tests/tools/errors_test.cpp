// Every way a kvzhost run can fail: one clear line on stderr, the exit
// status, nothing on stdout, no output file, and an existing output file
// left exactly as it was.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

constexpr int kError = 1;
constexpr int kUsage = 2;

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // run in the directory SetUp fills
    int status;
    std::vector<const char*> message;    // parts the stderr line must hold
};

const ErrorCase kErrorCases[] = {
    {"MissingInput", {"encode", "missing.bin", "-o", "output.b64"}, kError,
     {"'missing.bin'", "No such file or directory"}},
    {"InputIsADirectory", {"decode", "folder", "-o", "output.b64"}, kError, {"'folder'", "directory"}},
    {"StrictGarbage", {"decode", "noisy.b64", "-o", "output.b64", "--strict"}, kError,
     {"'noisy.b64'", "byte 4", "--strict"}},
    {"StrictTextAfterTheEnd", {"-d", "--strict", "twice.b64", "-o", "output.b64"}, kError,
     {"'twice.b64'", "goes on at byte 5", "\"=\" at byte 2"}},
    {"UnwritableDevice", {"encode", "in.txt", "-o", "/dev/full"}, kError, {"'/dev/full'", "No space left"}},
    {"PluginMissing", {"encode", "in.txt", "-o", "output.b64", "--plugin", "nowhere/KVZBase64Plugin.so"}, kError,
     {"cannot load plug-in", "nowhere/KVZBase64Plugin.so"}},
    {"PluginNotALibrary", {"decode", "in.txt", "-o", "output.b64", "--plugin", "in.txt"}, kError,
     {"cannot load plug-in", "in.txt"}},
    {"PluginRegistersOtherDeclarations", {"encode", "in.txt", "-o", "output.b64", "--plugin", ODD_PLUGIN_PATH},
     kError, {"registers something unexpected", "EncodeBase64Text"}},
    {"PluginFailsTheHostsChecks", {"decode", "in.txt", "-o", "output.b64", "--plugin", BROKEN_PLUGIN_PATH},
     kError, {"failed the host's checks", "version 8"}},
    {"OutputFolderMissing", {"encode", "in.txt", "-o", "nowhere/out.b64"}, kError, {"'nowhere/out.b64'"}},
    {"NegativeWrap", {"encode", "in.txt", "-o", "output.b64", "-w", "-4"}, kUsage, {"--wrap", "usage: kvzhost encode"}},
    {"WrapNotANumber", {"encode", "in.txt", "-o", "output.b64", "--wrap=7x"}, kUsage, {"'7x'", "usage: kvzhost encode"}},
    {"WrapTooLarge", {"encode", "in.txt", "-o", "output.b64", "-w", "2147483648"}, kUsage, {"--wrap"}},
    {"UnknownEscape", {"encode", "in.txt", "-o", "output.b64", "--break", "\\q"}, kUsage, {"\\q"}},
    {"ShortHexEscape", {"encode", "in.txt", "-o", "output.b64", "--break", "\\x4"}, kUsage, {"\\x"}},
    {"WrapOnDecode", {"decode", "in.txt", "-o", "output.b64", "-w", "4"}, kUsage, {"-w", "usage: kvzhost decode"}},
    {"TwoInputs", {"encode", "in.txt", "in.txt", "-o", "output.b64"}, kUsage, {"more than one input"}},
    {"OptionWithoutValue", {"encode", "in.txt", "-o"}, kUsage, {"--output", "missing"}},
    {"UnknownOption", {"-x", "in.txt"}, kUsage, {"-x", "usage: kvzhost [-d]"}},
    // Without a command word the first word is the input, as in base64.
    {"NoSuchCommandIsAFile", {"transcode"}, kError, {"'transcode'", "No such file"}},
    {"DecodeOptionOnEncode", {"encode", "--strict", "in.txt"}, kUsage, {"--strict", "usage: kvzhost encode"}},
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class FailingRun : public KvzhostTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    void SetUp() override {
        WriteFile(Work("in.txt"), "hello");
        WriteFile(Work("output.b64"), kKept);
        std::filesystem::create_directory(Work("folder"));
        WriteFile(Work("noisy.b64"), "QUJD*RA==\n");
        WriteFile(Work("twice.b64"), "QQ==\nQQ==\n");
    }

    static constexpr const char* kKept = "an existing output that must survive\n";
};

TEST_P(FailingRun, SaysWhyAndWritesNothing) {
    const ErrorCase& c = GetParam();
    const auto before = WorkFiles();
    const ProgramResult result = Kvzhost(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    for (const char* part : c.message) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("kvzhost: ", 0), 0u) << result.err;
    // One line; a usage error adds the usage (two lines for base64's form).
    const auto lines = std::count(result.err.begin(), result.err.end(), '\n');
    const std::size_t usage = result.err.find("\nusage: ");
    const auto usageLines = usage == std::string::npos ? 0 : std::count(result.err.begin() + usage + 1, result.err.end(), '\n');
    EXPECT_EQ(lines, c.status == kUsage ? 1 + std::max<std::ptrdiff_t>(usageLines, 1) : 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WorkFiles(), before);
    EXPECT_EQ(ReadFile(Work("output.b64")), kKept);
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, FailingRun, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvzhostTest, UnreadableInputIsNamed) {
    std::string why;
    if (!RunAsUnprivilegedUser(&why)) GTEST_SKIP() << why;
    WriteFile(Work("secret.bin"), "hidden");
    std::filesystem::permissions(Work("secret.bin"), std::filesystem::perms::none);
    const ProgramResult result = Kvzhost({"encode", "secret.bin", "-o", "out.b64"});
    EXPECT_EQ(result.status, kError);
    EXPECT_NE(result.err.find("cannot read 'secret.bin': Permission denied"), std::string::npos) << result.err;
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"secret.bin"}));
}

TEST_F(KvzhostTest, EmptyInputIsNotAnError) {
    // The plug-in answers nil for an empty input: that is the empty result.
    WriteFile(Work("empty.bin"), "");
    WriteFile(Work("output.b64"), "old");
    const ProgramResult encoded = Kvzhost({"encode", "empty.bin", "-o", "output.b64"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(ReadFile(Work("output.b64")), "");
    const ProgramResult decoded = Kvzhost({"decode"}, Work("empty.bin"));
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "");
    EXPECT_EQ(decoded.err, "");
}

TEST_F(KvzhostTest, HelpAndVersion) {
    for (const char* command : {"", "inspect", "encode", "decode"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words;
        if (*command) words.push_back(command);
        // After any command and its options, before any work.
        words.insert(words.end(), {"missing.bin", "--version"});
        if (std::string(command) == "inspect") words.erase(words.begin() + 1);
        const ProgramResult version = Kvzhost(words);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, std::string("kvzhost ") + KVZHOST_VERSION + "\n");
        words.back() = "--help";
        const ProgramResult help = Kvzhost(words);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: kvzhost ") + (*command ? command : "[-d]"), 0), 0u) << help.out;
        // The usage line names every option the help explains.
        const std::string usage = help.out.substr(0, help.out.find("\n\n"));
        for (std::size_t at = help.out.find("\n  -"); at != std::string::npos; at = help.out.find("\n  -", at + 1)) {
            std::string option = help.out.substr(at + 3, help.out.find_first_of(" ,=\n", at + 3) - at - 3);
            EXPECT_NE(usage.find(option), std::string::npos) << option << " missing in " << usage;
        }
    }
    const ProgramResult ignoreGarbage = Kvzhost({"--help"});
    EXPECT_NE(ignoreGarbage.out.find("decoding always passes over"), std::string::npos);
    const ProgramResult help = Kvzhost({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"inspect", "encode", "decode"}) EXPECT_NE(help.out.find(command), std::string::npos);
}

}  // namespace
}  // namespace kvzhost_test
