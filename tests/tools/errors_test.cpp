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

// Starts the kvzhost program on small inputs and checks what comes back: exit status, standard
// output, standard error and the files in the working directory. Two tables drive the
// parameterised tests, one for runs that fail at their work and one for command lines refused
// beforehand; a row's arguments go through Kvzhost() and the result is held against the rest of
// the row. WorkDirectory fills the directory before each row's run, so a listing taken before and
// after shows stray files. The tests at the end stand alone and cover full disks, unreadable
// input, and runs that must succeed: empty input, help and version.
constexpr int kError = 1;

// One failing run. The name serves as test name suffix and as printed value, so it must be unique
// and hold only characters GoogleTest accepts in names. The message parts are looked for one by
// one, so their order in a row does not matter.
struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;  // run in the directory SetUp fills
    int status;
    std::vector<const char*> message;    // parts the stderr line must hold
};

// Rows that name output.b64 aim at a file that already exists, so a run that truncated it before
// failing would be caught by the content check. /dev/full can be opened but refuses every write,
// which puts that failure in the writing and not in the opening.
const ErrorCase kErrorCases[] = {
    {"MissingInput", {"encode", "missing.bin", "-o", "output.b64"}, kError,
     {"'missing.bin'", "No such file or directory"}},
    {"InputIsADirectory", {"decode", "folder", "-o", "output.b64"}, kError, {"'folder'", "directory"}},
    {"StrictGarbage", {"decode", "noisy.b64", "-o", "output.b64", "--strict"}, kError,
     {"'noisy.b64'", "byte 4", "--strict"}},
    {"StrictGroupShortOfItsPadding", {"-d", "--strict", "twice.b64", "-o", "output.b64"}, kError,
     {"'twice.b64'", "the \"=\" at byte 2 does not pad its group to four characters", "--strict"}},
    {"UnwritableDevice", {"encode", "in.txt", "-o", "/dev/full"}, kError, {"'/dev/full'", "No space left"}},
    {"PluginMissing", {"encode", "in.txt", "-o", "output.b64", "--plugin", "nowhere/KVZBase64Plugin.so"}, kError,
     {"cannot load plug-in", "nowhere/KVZBase64Plugin.so"}},
    // A bare name not in the working directory: both places searched are named.
    {"PluginBareNameNowhere", {"encode", "in.txt", "-o", "output.b64", "--plugin", "absent-plugin.so"}, kError,
     {"cannot load plug-in 'absent-plugin.so'", "searched ./absent-plugin.so and the system's library search path"}},
    {"PluginNotALibrary", {"decode", "in.txt", "-o", "output.b64", "--plugin", "in.txt"}, kError,
     {"cannot load plug-in", "in.txt"}},
    {"PluginRegistersOtherDeclarations", {"encode", "in.txt", "-o", "output.b64", "--plugin", ODD_PLUGIN_PATH},
     kError, {"registers something unexpected", "EncodeBase64Text"}},
    {"PluginFailsTheHostsChecks", {"decode", "in.txt", "-o", "output.b64", "--plugin", BROKEN_PLUGIN_PATH},
     kError, {"failed the host's checks", "version 8"}},
    {"OutputFolderMissing", {"encode", "in.txt", "-o", "nowhere/out.b64"}, kError, {"'nowhere/out.b64'"}},
    // Without a command word the first word is the input, as in base64.
    {"NoSuchCommandIsAFile", {"transcode"}, kError, {"'transcode'", "No such file"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrorCase. Without it a failure would print the row as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// The files every failing run must leave as they were.
class WorkDirectory : public KvzhostTest {
protected:
    void SetUp() override {
        WriteFile(Work("in.txt"), "hello");
        WriteFile(Work("output.b64"), kKept);
        std::filesystem::create_directory(Work("folder"));
        // QUJD is a whole group, bytes 0 to 3, so the "*" is at byte 4 counted from 0, as the
        // StrictGarbage row expects.
        WriteFile(Work("noisy.b64"), "QUJD*RA==\n");
        // The first text stops at three characters: its "=" at byte 2 is followed by a line break
        // and a new text, not by the second "=" that QQ needs.
        WriteFile(Work("twice.b64"), "QQ=\nQQ==\n");
    }

    static constexpr const char* kKept = "an existing output that must survive\n";
};

class FailingRun : public WorkDirectory, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(FailingRun, SaysWhyAndWritesNothing) {
    const ErrorCase& c = GetParam();
    // Taken after SetUp and before the run, so that the later comparison shows only what the run
    // itself added or removed.
    const auto before = WorkFiles();
    const ProgramResult result = Kvzhost(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    for (const char* part : c.message) EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result.err.rfind("kvzhost: ", 0), 0u) << result.err;
    // Exactly one line break: a second message, or a line left without its end, fails here.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WorkFiles(), before);
    // The listing holds names only, so a rewritten output.b64 would pass it; the content has to be
    // compared as well.
    EXPECT_EQ(ReadFile(Work("output.b64")), kKept);
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, FailingRun, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A bad command line: base64's message and its pointer to the help, exit
// status 1, before any work.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* message;  // the first line, after "kvzhost: "
    const char* help;     // what the second line points at; null: no second line (a bad width, as in base64)
};

// The help pointer follows the command word: "decode -w 4" is an unknown option of decode and
// points at decode's help, while "--strict" without a command is known but refused, and points at
// the general help.
const UsageCase kUsageCases[] = {
    {"WrapWithAUnit", {"-w", "1k", "in.txt"}, "invalid wrap size: '1k'", nullptr},
    {"NegativeWrap", {"encode", "in.txt", "-o", "output.b64", "-w", "-4"}, "invalid wrap size: '-4'",
     nullptr},
    {"WrapNotANumber", {"encode", "in.txt", "-o", "output.b64", "--wrap=7x"}, "invalid wrap size: '7x'",
     nullptr},
    {"EmptyWrap", {"--wrap=", "in.txt"}, "invalid wrap size: ''", nullptr},
    {"ExtraOperand", {"in.txt", "b"}, "extra operand 'b'", "kvzhost --help"},
    {"ExtraOperandOfACommand", {"encode", "in.txt", "in.txt", "-o", "output.b64"}, "extra operand 'in.txt'",
     "kvzhost encode --help"},
    {"UnknownOption", {"-x", "in.txt"}, "invalid option -- 'x'", "kvzhost --help"},
    {"UnknownLongOption", {"--frobnicate", "in.txt"}, "unrecognized option '--frobnicate'", "kvzhost --help"},
    {"AmbiguousAbbreviation", {"--p", "in.txt"}, "option '--p' is ambiguous", "kvzhost --help"},
    {"OptionWithoutValue", {"encode", "in.txt", "-o"}, "option requires an argument -- 'o'", "kvzhost encode --help"},
    {"FlagWithAValue", {"--decode=3", "in.txt"}, "option '--decode' doesn't allow an argument", "kvzhost --help"},
    {"WrapOnDecode", {"decode", "in.txt", "-o", "output.b64", "-w", "4"}, "invalid option -- 'w'",
     "kvzhost decode --help"},
    {"DecodeOptionOnEncode", {"encode", "--strict", "in.txt"}, "unrecognized option '--strict'",
     "kvzhost encode --help"},
    {"StrictWhileEncoding", {"--strict", "in.txt"}, "option '--strict' is for decoding only (-d)", "kvzhost --help"},
    {"UnknownEscape", {"encode", "in.txt", "-o", "output.b64", "--break", "\\q"}, "invalid break string '\\q'",
     "kvzhost encode --help"},
    {"ShortHexEscape", {"encode", "in.txt", "-o", "output.b64", "--break", "\\x4"}, "\\x needs two hex digits",
     "kvzhost encode --help"},
    {"InspectTakesNoFile", {"inspect", "in.txt"}, "extra operand 'in.txt'", "kvzhost inspect --help"},
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadCommandLine : public WorkDirectory, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(BadCommandLine, SaysWhatAndWhereTheHelpIs) {
    const UsageCase& c = GetParam();
    const auto before = WorkFiles();
    const ProgramResult result = Kvzhost(c.arguments);
    EXPECT_EQ(result.status, kError);
    // Keeps the line break. If there is none, find gives npos, npos + 1 wraps to 0 and the first
    // line is empty, so the prefix check below fails.
    const std::string first = result.err.substr(0, result.err.find('\n') + 1);
    EXPECT_EQ(first.rfind("kvzhost: ", 0), 0u) << result.err;
    EXPECT_NE(first.find(c.message), std::string::npos) << result.err;
    // Everything after the first line must equal the help line, or be empty where help is null, so
    // extra output fails too.
    EXPECT_EQ(result.err.substr(first.size()), c.help ? std::string("Try '") + c.help + "' for more information.\n" : "");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(WorkFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, BadCommandLine, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every write is checked, also the short ones of --help, --version and
// inspect: a full disk is an error that names the reason.
TEST_F(KvzhostTest, AFullDiskIsAnErrorForEveryOutput) {
    WriteFile(Work("in.txt"), "hello");
    const std::vector<std::vector<std::string>> lines = {
        {"--help"}, {"--version"}, {"encode", "--help"}, {"decode", "--version"}, {"inspect"}, {"in.txt"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        // The shell takes the word after the script as $0, here the program's path; quoting it
        // keeps a path with blanks whole. exec puts the program in the shell's place, so the
        // status is its own.
        std::string script = "exec \"$0\"";
        // The words are joined unquoted, so a new row must not hold blanks or characters special
        // to the shell.
        for (const auto& word : line) script += " " + word;
        const ProgramResult result = RunProgram({"/bin/sh", "-c", script + " > /dev/full", KVZHOST_PATH}, Work(""), Work("../capture"));
        EXPECT_EQ(result.status, kError);
        EXPECT_EQ(result.err, "kvzhost: cannot write standard output: No space left on device\n");
    }
}

TEST_F(KvzhostTest, UnreadableInputIsNamed) {
    std::string why;
    // The superuser may read a file whatever its permission bits say, so the run would succeed
    // there and prove nothing.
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
    // Old content makes the difference visible: a successful run must replace it with nothing,
    // where a failing run would keep it.
    WriteFile(Work("output.b64"), "old");
    const ProgramResult encoded = Kvzhost({"encode", "empty.bin", "-o", "output.b64"});
    EXPECT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(ReadFile(Work("output.b64")), "");
    // No file operand: the second argument of Kvzhost becomes standard input.
    const ProgramResult decoded = Kvzhost({"decode"}, Work("empty.bin"));
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "");
    EXPECT_EQ(decoded.err, "");
}

TEST_F(KvzhostTest, HelpAndVersion) {
    // The empty string stands for the form without a command word.
    for (const char* command : {"", "inspect", "encode", "decode"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> words;
        if (*command) words.push_back(command);
        // After any command and its options, before any work.
        words.insert(words.end(), {"missing.bin", "--version"});
        // inspect takes no file, so {inspect, missing.bin, --version} becomes {inspect,
        // --version}. Elsewhere the missing file stays, and status 0 shows that it was never
        // needed.
        if (std::string(command) == "inspect") words.erase(words.begin() + 1);
        const ProgramResult version = Kvzhost(words);
        EXPECT_EQ(version.status, 0) << version.err;
        EXPECT_EQ(version.out, std::string("kvzhost ") + KVZHOST_VERSION + "\n");
        // The option is the last word in every form, so replacing it reuses the same command line
        // for help.
        words.back() = "--help";
        const ProgramResult help = Kvzhost(words);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("usage: kvzhost ") + (*command ? command : "[-d]"), 0), 0u) << help.out;
        // The usage line names every option the help explains.
        const std::string usage = help.out.substr(0, help.out.find("\n\n"));
        // A line break, two blanks and a dash mark the start of an option's entry.
        for (std::size_t at = help.out.find("\n  -"); at != std::string::npos; at = help.out.find("\n  -", at + 1)) {
            // at + 3 skips the line break and both blanks. An entry beginning "-w, " therefore
            // gives "-w"; only the first spelling on the line is looked up.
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
