// A stream's ends as a user meets them: a reader that goes away, a file-size
// limit, a target that cannot be written, and the progress display on a
// terminal of some width and without one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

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

TEST_F(KvzhostTest, AFileSizeLimitLeavesNothingBehind) {
    WriteFile(Work("big.bin"), RandomBytes(1 << 20, 5));
    WriteFile(Work("out.b64"), "kept");
    // 200 blocks of 512 or 1024 bytes, whichever the shell counts in.
    const ProgramResult result =
        Shell("ulimit -f 200; exec \"$0\" encode big.bin -o out.b64", Work(""), Work("../capture"));
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("kvzhost: cannot write 'out.b64': File too large"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(ReadFile(Work("out.b64")), "kept");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"big.bin", "out.b64"}));
}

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

// The parts of a terminal's output between carriage returns and newlines.
std::vector<std::string> Redraws(const std::string& terminal) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : terminal) {
        if (c == '\r' || c == '\n') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

TEST_F(KvzhostTest, ProgressFitsTheTerminalAndEndsAtAHundredPercent) {
    WriteFile(Work("in.bin"), RandomBytes(6 << 20, 6));
    for (const int columns : {30, 50, 120}) {
        SCOPED_TRACE(columns);
        const ProgramResult run =
            RunWithTerminalStderr({KVZHOST_PATH, "in.bin", "-o", "out.b64", "--progress"}, Work(""),
                                  Work("../capture"), columns);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto parts = Redraws(run.err);
        ASSERT_GE(parts.size(), 2u) << run.err;
        // Every redraw fits in one line short of the last column; the last
        // is the summary, after the line at 100%.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            EXPECT_LT(parts[i].size(), static_cast<std::size_t>(columns)) << parts[i];
        }
        EXPECT_NE(parts[parts.size() - 2].find("100%"), std::string::npos) << run.err;
        EXPECT_EQ(parts.back().rfind("encode: 6291456 bytes in, ", 0), 0u) << run.err;
        if (columns >= 120) {
            // Every field: percent, a full bar, done of total, rate, elapsed, ETA.
            const std::string& full = parts[parts.size() - 2];
            EXPECT_EQ(full.rfind("encode 100% [====", 0), 0u) << full;
            EXPECT_EQ(full.find(' ', full.find('[')), full.find("] 6.0 MiB / 6.0 MiB ") + 1) << full;
            EXPECT_NE(full.find("iB/s 0:00:0"), std::string::npos) << full;
            EXPECT_TRUE(full.ends_with(" ETA 0:00:00")) << full;
        }
    }
}

TEST_F(KvzhostTest, ProgressHonoursColumnsOverTheTerminalsWidth) {
    WriteFile(Work("in.bin"), RandomBytes(6 << 20, 6));
    const ProgramResult run = RunWithTerminalStderr(
        {"/usr/bin/env", "COLUMNS=40", KVZHOST_PATH, "in.bin", "-o", "out.b64", "--progress"}, Work(""),
        Work("../capture"), 120);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto parts = Redraws(run.err);
    ASSERT_GE(parts.size(), 2u) << run.err;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_LT(parts[i].size(), 40u) << parts[i];
}

TEST_F(KvzhostTest, ProgressWithoutATerminalIsALineASecondAtMost) {
    // Fed through a FIFO over about 2.5 s; a pipe has no size to count against.
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    // Open before the program starts, which opens it as its stdin before it
    // runs (and would wait for a writer to turn up).
    const int fifo = open(Work("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const auto program =
        StartWatched({KVZHOST_PATH, "-", "-o", "out.b64", "--progress"}, Work(""), Work("../capture/stdout"),
                     65536, Work("in.fifo"));
    ASSERT_TRUE(program.has_value());
    const std::string block = RandomBytes(256 << 10, 8);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(write(fifo, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fifo);
    const int status = WaitFor(program->pid, 15.0);
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = read(program->stderrPipe, buffer, sizeof buffer)) > 0;) err.append(buffer, got);
    close(program->stderrPipe);
    ASSERT_EQ(status, 0) << err;
    const auto lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_GE(lines, 3) << err;  // at least one on the way, the last state and the summary
    EXPECT_LE(lines, 5) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    EXPECT_NE(err.find("\nencode: 6553600 bytes in, "), std::string::npos) << err;
}

TEST_F(KvzhostTest, ProgressGoesOnWhileThePipeStalls) {
    // A few bytes, then nothing: the display still shows the time passing
    // (bytes count as done once coded and written, so none yet).
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    const int fifo = open(Work("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const auto program = StartWatched({KVZHOST_PATH, "-", "-o", "out.b64", "--progress"}, Work(""),
                                      Work("../capture/stdout"), 65536, Work("in.fifo"));
    ASSERT_TRUE(program.has_value());
    ASSERT_EQ(write(fifo, "stalled", 7), 7);
    std::string err;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buffer[4096];
    while (std::count(err.begin(), err.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{program->stderrPipe, POLLIN, 0};
        if (poll(&ready, 1, 100) != 1) continue;
        const ssize_t got = read(program->stderrPipe, buffer, sizeof buffer);
        if (got <= 0) break;
        err.append(buffer, static_cast<std::size_t>(got));
    }
    kill(program->pid, SIGINT);
    const int status = WaitFor(program->pid, 15.0);
    close(program->stderrPipe);
    close(fifo);
    EXPECT_EQ(status, 130) << err;
    std::istringstream lines(err);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    ASSERT_FALSE(second.empty()) << "no progress while the input stalled: " << err;
    for (const auto& line : {first, second}) EXPECT_EQ(line.rfind("encode 0 B ", 0), 0u) << line;
    // The elapsed time, the field before the end, has moved on.
    EXPECT_LT(first.substr(first.rfind(' ')), second.substr(second.rfind(' '))) << err;
}

}  // namespace
}  // namespace kvzhost_test
