// The progress display as a user sees it: on a terminal of some width, by
// itself on a terminal for large inputs, as plain lines without a terminal,
// and while the input stalls.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "kvzhost_fixture.h"
#include "same_bytes.h"

namespace kvzhost_test {
namespace {

TEST_F(KvzhostTest, ProgressShowsByItselfOnATerminalForInputsOver4MiB) {
    constexpr std::size_t kThreshold = std::size_t{4} << 20;
    WriteFile(Work("at.bin"), RandomBytes(kThreshold, 1));
    WriteFile(Work("over.bin"), RandomBytes(kThreshold + 1, 2));

    const ProgramResult over = RunWithTerminalStderr({KVZHOST_PATH, "encode", "over.bin", "-o", "over.b64"},
                                                     Work(""), Work("../capture"));
    ASSERT_EQ(over.status, 0) << over.err;
    // It ends at 100% of the whole input, then the summary line.
    EXPECT_NE(over.err.find("encode 100% ["), std::string::npos) << over.err;
    EXPECT_NE(over.err.find("4.0 MiB / 4.0 MiB"), std::string::npos) << over.err;
    EXPECT_NE(over.err.find("\nencode: 4194305 bytes in, "), std::string::npos) << over.err;

    const ProgramResult at = RunWithTerminalStderr({KVZHOST_PATH, "encode", "at.bin", "-o", "at.b64"}, Work(""),
                                                   Work("../capture"));
    ASSERT_EQ(at.status, 0) << at.err;
    EXPECT_EQ(at.err, "");

    // --no-progress wins over the terminal; the bytes are the same either way.
    const ProgramResult quiet = RunWithTerminalStderr(
        {KVZHOST_PATH, "encode", "over.bin", "-o", "quiet.b64", "--no-progress"}, Work(""), Work("../capture"));
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_SAME_BYTES(ReadFile(Work("over.b64")), ReadFile(Work("quiet.b64")));

    // Without a terminal, no bar either.
    const ProgramResult piped = Kvzhost({"encode", "over.bin", "-o", "piped.b64"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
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

TEST_F(KvzhostTest, ProgressClipsColumnsWiderThanTheTerminal) {
    WriteFile(Work("in.bin"), RandomBytes(6 << 20, 6));
    const ProgramResult run = RunWithTerminalStderr(
        {"/usr/bin/env", "COLUMNS=200", KVZHOST_PATH, "in.bin", "-o", "out.b64", "--progress"}, Work(""),
        Work("../capture"), 50);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto parts = Redraws(run.err);
    ASSERT_GE(parts.size(), 2u) << run.err;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) EXPECT_LT(parts[i].size(), 50u) << parts[i];
}

TEST_F(KvzhostTest, ProgressWithoutATerminalIsALineASecondAtMost) {
    // Fed through a FIFO over 2.5 s or more; a pipe has no size to count against.
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    // Open before the program starts, which opens it as its stdin before it
    // runs (and would wait for a writer to turn up).
    const int fifo = open(Work("in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto program =
        StartWatched({KVZHOST_PATH, "-", "-o", "out.b64", "--progress"}, Work(""), Work("../capture/stdout"),
                     65536, Work("in.fifo"));
    ASSERT_TRUE(program.has_value());
    const std::string block = RandomBytes(256 << 10, 8);
    std::string why;
    bool fed = true;
    for (int i = 0; i < 25 && fed; ++i) {
        fed = Feed(fifo, block, program->pid, 15.0, &why);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    close(fifo);
    const int status = WaitFor(program->pid, fed ? 15.0 : 0.0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = read(program->stderrPipe, buffer, sizeof buffer)) > 0;) err.append(buffer, got);
    close(program->stderrPipe);
    ASSERT_TRUE(fed) << why << "; it printed: " << err;
    ASSERT_EQ(status, 0) << err;
    // A line half a second in, then one a second at most, whatever the pace
    // of the feed on a loaded machine: over the run the test measured (which
    // holds the program's own), at most floor(elapsed + 0.5) lines on the
    // way; then the last state and the summary.
    const auto lines = std::count(err.begin(), err.end(), '\n');
    EXPECT_GE(lines, 3) << err;  // at least one on the way, the last state and the summary
    EXPECT_LE(lines, static_cast<long>(elapsed + 0.5) + 2) << "in " << elapsed << " s: " << err;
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
    const auto endedEarly = HowItEnded(program->pid);
    kill(program->pid, SIGINT);
    const int status = WaitFor(program->pid, 15.0);
    close(program->stderrPipe);
    close(fifo);
    ASSERT_FALSE(endedEarly) << "the program ended (" << *endedEarly << ") while its input stalled: " << err;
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
