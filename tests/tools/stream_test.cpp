// A stream's ends as a user meets them: a reader that goes away, a file-size
// limit, a target that cannot be written.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

ProgramResult Shell(const std::string& script, const std::filesystem::path& work, const std::filesystem::path& capture) {
    // $0 in the script is kvzhost.
    return RunProgram({"/bin/sh", "-c", script, KVZHOST_PATH}, work, capture);
}

TEST_F(KvzhostTest, AReaderThatGoesAwayEndsTheRunQuietly) {
    WriteFile(Work("big.bin"), RandomBytes(8 << 20, 4));
    const ProgramResult result = Shell("\"$0\" big.bin | head -c 10", Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.size(), 10u);
    EXPECT_EQ(result.err, "");
}

// Where the parent left SIGPIPE ignored, the write fails instead, and the
// run says so as base64 does.
TEST_F(KvzhostTest, AReaderThatGoesAwayWithSigpipeIgnoredIsAWriteError) {
    WriteFile(Work("big.bin"), RandomBytes(8 << 20, 4));
    const ProgramResult result = Shell(
        "trap '' PIPE; { \"$0\" big.bin 2> err.txt; echo $? > status.txt; } | head -c 10 > head.txt", Work(""),
        Work("../capture"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(Work("head.txt")).size(), 10u);
    EXPECT_EQ(ReadFile(Work("err.txt")), "kvzhost: write error: Broken pipe\n");
    EXPECT_EQ(ReadFile(Work("status.txt")), "1\n");
}

// Past the file-size limit (ulimit -f) kvzhost says so in one line, status
// 1, where base64 dies by SIGXFSZ (status 153, as the manual page tells):
// -o OUT stays as it was, and a redirect keeps what fitted.
struct FileSizeCase {
    const char* name;
    const char* line;   // after "$0"; the result goes to out.b64
    const char* said;   // the one line on stderr
    bool replaced;      // out.b64 is replaced in one step: it stays as it was
};

const FileSizeCase kFileSizeCases[] = {
    {"EncodeToAFile", "encode big.bin -o out.b64", "kvzhost: cannot write 'out.b64': File too large", true},
    {"DecodeToAFile", "-d big.b64 -o out.b64", "kvzhost: cannot write 'out.b64': File too large", true},
    {"EncodeToARedirect", "big.bin > out.b64", "kvzhost: cannot write standard output: File too large", false},
};

void PrintTo(const FileSizeCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public KvzhostTest, public ::testing::WithParamInterface<FileSizeCase> {};

TEST_P(FileSizeLimit, IsOneLineAndLeavesNothingBehind) {
    const FileSizeCase& c = GetParam();
    WriteFile(Work("big.bin"), RandomBytes(1 << 20, 5));
    ASSERT_EQ(Kvzhost({"big.bin", "-o", "big.b64"}).status, 0);
    WriteFile(Work("out.b64"), "kept");
    // 200 blocks of 512 or 1024 bytes, whichever the shell counts in.
    const std::string limit = "ulimit -f 200; exec \"$0\" ";
    const ProgramResult result = Shell(limit + c.line, Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err, std::string(c.said) + "\n");
    const std::string out = ReadFile(Work("out.b64"));
    if (c.replaced) {
        EXPECT_EQ(out, "kept");
    } else {
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(out, Kvzhost({"big.bin"}).out.substr(0, out.size()));
    }
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"big.b64", "big.bin", "out.b64"}));
    if (!c.replaced && std::filesystem::exists("/usr/bin/base64")) {
        const ProgramResult base64 =
            RunProgram({"/bin/sh", "-c", limit + c.line, "/usr/bin/base64"}, Work(""), Work("../capture"));
        EXPECT_EQ(base64.status, 128 + SIGXFSZ) << "base64 no longer dies by SIGXFSZ: the manual page says it does";
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, FileSizeLimit, ::testing::ValuesIn(kFileSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs `argv` (kvzhost's command line) with stdin from a FIFO that nobody
// writes: a run that started reading would wait for ever, so it is given 10 s.
ProgramResult RunOnSilentInput(const std::vector<std::string>& argv, const std::filesystem::path& work) {
    const auto fifo = work / "silent.fifo";
    mkfifo(fifo.c_str(), 0600);
    // Held open here, so that the program's open of its stdin does not wait.
    const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ProgramResult result;
    if (auto program = StartWatched(argv, work, work / "../capture/stdout", 65536, fifo)) {
        result.status = WaitFor(program->pid, 10.0);
        char buffer[4096];
        for (ssize_t got; (got = read(program->stderrPipe, buffer, sizeof buffer)) > 0;) result.err.append(buffer, got);
        close(program->stderrPipe);
    }
    close(held);
    std::filesystem::remove(fifo);
    return result;
}

TEST_F(KvzhostTest, ATargetThatCannotBeWrittenIsRefusedBeforeAnyWork) {
    const ProgramResult missing = RunOnSilentInput(Command({"encode", "-o", "nowhere/out.b64"}), Work(""));
    EXPECT_EQ(missing.status, 1) << missing.err;  // -1: it waited for the input
    EXPECT_NE(missing.err.find("'nowhere/out.b64'"), std::string::npos) << missing.err;

    std::string why;
    if (!RunAsUnprivilegedUser(&why)) GTEST_SKIP() << why;
    WriteFile(Work("locked.b64"), "kept");
    std::filesystem::permissions(Work("locked.b64"), std::filesystem::perms::owner_read);
    const ProgramResult locked = RunOnSilentInput(Command({"-d", "-o", "locked.b64"}), Work(""));
    EXPECT_EQ(locked.status, 1) << locked.err;
    EXPECT_NE(locked.err.find("'locked.b64': Permission denied"), std::string::npos) << locked.err;
    EXPECT_EQ(ReadFile(Work("locked.b64")), "kept");
}

}  // namespace
}  // namespace kvzhost_test
