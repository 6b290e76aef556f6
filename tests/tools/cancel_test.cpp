// Ctrl-C, SIGTERM and SIGHUP in the middle of a stream: the input comes
// through a FIFO that the test fills piece by piece and then holds open, so
// that the signal falls inside the run however loaded the machine is. Exit
// status 128 + the signal, one line that says so; -o FILE is left as it was
// and no temporary file stays, standard output counted (every byte a write
// took, also of a write that the signal cut short).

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

std::string Drain(int fd) {
    std::string rest;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return rest;
        rest.append(buffer, static_cast<std::size_t>(got));
    }
}

// Waits until `done` holds, for at most `seconds`.
template <typename Condition>
bool WaitUntil(Condition done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::uintmax_t TempFileBytes(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".kvzhost-") != std::string::npos) return entry.file_size();
    }
    return 0;
}

struct StopCase {
    const char* name;
    int signal;
    const char* said;  // how the message names it
    bool toFile;
};

const StopCase kStopCases[] = {
    {"CtrlCToFile", SIGINT, "Ctrl-C", true},
    {"CtrlCToStandardOutput", SIGINT, "Ctrl-C", false},
    {"TermToFile", SIGTERM, "SIGTERM", true},
    {"TermToStandardOutput", SIGTERM, "SIGTERM", false},
    {"HangupToFile", SIGHUP, "SIGHUP", true},
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public KvzhostTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, StopsTheStream) {
    const StopCase& c = GetParam();
    const bool toFile = c.toFile;
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    WriteFile(Work("out.b64"), "kept");
    std::vector<std::string> argv = {KVZHOST_PATH, "encode", "in.fifo", "--progress"};
    if (toFile) argv.insert(argv.end(), {"-o", "out.b64"});
    const auto program = StartWatched(argv, Work(""), Work("../capture/stdout"), 65536);
    ASSERT_TRUE(program.has_value());

    // Three MiB, not a whole number of pieces: the program codes and writes
    // all but the last, then waits for the rest of it. A program that ends
    // early fails the test here, at once.
    std::string why;
    const int fifo = OpenFifoToProgram(Work("in.fifo"), program->pid, 15.0, &why);
    const std::string data = RandomBytes(3 << 20, 9);
    if (fifo < 0 || !Feed(fifo, data, program->pid, 15.0, &why)) {
        WaitFor(program->pid, 0);
        if (fifo >= 0) close(fifo);
        close(program->stderrPipe);
        FAIL() << why;
    }
    const bool written = WaitUntil(
        [&] {
            return HowItEnded(program->pid) ||
                   (toFile ? TempFileBytes(Work("")) > 0 : std::filesystem::file_size(Work("../capture/stdout")) > 0);
        },
        15.0);
    const auto endedEarly = HowItEnded(program->pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(program->pid, c.signal), 0);
    const int status = WaitFor(program->pid, 15.0);
    close(fifo);
    const std::string err = Drain(program->stderrPipe);
    close(program->stderrPipe);

    ASSERT_FALSE(endedEarly) << "the program ended (" << *endedEarly << ") before the signal: " << err;
    ASSERT_TRUE(written) << err;
    EXPECT_EQ(status, 128 + c.signal) << err;
    const std::string out = ReadFile(Work("../capture/stdout"));
    const std::string stopped = std::string("kvzhost: stopped by ") + c.said + "; ";
    if (toFile) {
        EXPECT_TRUE(err.ends_with(stopped + "nothing written\n")) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(ReadFile(Work("out.b64")), "kept");
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.fifo", "out.b64"}));
    } else {
        EXPECT_FALSE(out.empty());
        EXPECT_TRUE(err.ends_with(stopped + std::to_string(out.size()) + " bytes written to standard output\n"))
            << err;
        // What was written is the start of the whole text, in whole lines.
        WriteFile(Work("all.bin"), data);
        const ProgramResult whole = Kvzhost({"all.bin"});
        EXPECT_SAME_BYTES(whole.out.substr(0, out.size()), out);
        EXPECT_EQ(out.back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, StopSignal, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the pipe holds now, without waiting.
std::string ReadAvailable(int fd) {
    std::string got;
    char buffer[4096];
    for (pollfd ready{fd, POLLIN, 0}; poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN);) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

// Everything up to the pipe's end, for at most `seconds`.
std::string ReadToEnd(int fd, double seconds) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 100) != 1) continue;
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

// Where a sleeping process waits, as the kernel names it; empty where that
// cannot be seen.
std::string WaitChannel(pid_t pid) {
    const std::string name = ReadFile("/proc/" + std::to_string(pid) + "/wchan");
    return name == "0" ? "" : name;
}

// The threads of a running process; 0 once it has ended.
std::size_t ThreadCount(pid_t pid) {
    std::error_code gone;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", gone), end;
         !gone && task != end; task.increment(gone)) {
        ++count;
    }
    return count;
}

// True while `signal` was sent to `pid` and is not yet taken.
bool SignalPending(pid_t pid, int signal) {
    std::istringstream status(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        if ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) return true;
    }
    return false;
}

class CtrlC : public KvzhostTest, public ::testing::WithParamInterface<bool> {};

// Ctrl-C while a piece runs stops that piece where it is. The progress line
// is what shows it: the input trickles in, so the program waits for input
// between pieces and a line that falls due comes from the Working event of
// the next piece; the test then fills stderr, so that the next line blocks
// inside that piece, waits until another line would be due, and presses
// Ctrl-C. A piece that ran on would report once more before the program
// stopped; a stopped one reports nothing, and writes nothing of itself.
TEST_P(CtrlC, StopsInsideTheRunningPiece) {
    const bool toFile = GetParam();
    const auto fifo = Work("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Open before the program, so that its open does not wait; never blocks.
    const int feed = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    WriteFile(Work("out.b64"), "kept");
    std::vector<std::string> argv = {KVZHOST_PATH, "-", "--progress"};
    if (toFile) argv.insert(argv.end(), {"-o", "out.b64"});
    const auto stdoutFile = Work("../capture/stdout");
    const auto program = StartWatched(argv, Work(""), stdoutFile, 4096, fifo, true);
    ASSERT_TRUE(program.has_value());

    const std::string data = RandomBytes(32 << 20, 11);
    std::size_t fed = 0;
    std::string firstLine;
    std::size_t filler = 0;
    bool blocked = false;
    bool channelSeen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<std::string> endedEarly;
    while (!blocked && std::chrono::steady_clock::now() < deadline && !(endedEarly = HowItEnded(program->pid))) {
        // 8 KiB each 10 ms: a piece takes longer to come than the first
        // line takes to fall due, and the input never stalls for a second.
        if (fed + 8192 <= data.size()) {
            const ssize_t put = write(feed, data.data() + fed, 8192);
            if (put > 0) fed += static_cast<std::size_t>(put);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (filler == 0) {
            firstLine += ReadAvailable(program->stderrPipe);
            if (firstLine.find('\n') == std::string::npos) continue;
            // The next line is a second away: fill the pipe for it to block on.
            filler = static_cast<std::size_t>(fcntl(program->stderrWriter, F_GETPIPE_SZ));
            const std::string dots(filler, '.');
            ASSERT_EQ(write(program->stderrWriter, dots.data(), dots.size()), static_cast<ssize_t>(filler));
            continue;
        }
        const std::string channel = WaitChannel(program->pid);
        channelSeen = channelSeen || !channel.empty();
        blocked = channel.find("pipe_write") != std::string::npos;
    }
    const auto written = [&] {
        if (!toFile) return std::filesystem::file_size(stdoutFile);
        for (const auto& entry : std::filesystem::directory_iterator(Work(""))) {
            if (entry.path().filename().string().find(".kvzhost-") != std::string::npos) return entry.file_size();
        }
        return std::uintmax_t{0};
    };
    std::uintmax_t writtenAtStop = 0;
    if (blocked) {
        // Long enough for a piece that ran on to report again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        writtenAtStop = written();
        kill(program->pid, SIGINT);
        // Room in the pipe before the program has acted on the signal would
        // let the blocked line through: read on only once the signal is
        // taken and the run is over (its other threads ended; the program
        // may be writing its last message).
        WaitUntil([&] { return !SignalPending(program->pid, SIGINT) && ThreadCount(program->pid) <= 1; }, 10.0);
    } else {
        kill(program->pid, SIGKILL);
    }
    close(program->stderrWriter);
    const std::string rest = ReadToEnd(program->stderrPipe, 15.0);
    const int status = WaitFor(program->pid, 15.0);
    close(program->stderrPipe);
    close(feed);

    ASSERT_FALSE(endedEarly) << "the program ended (" << *endedEarly << ") before Ctrl-C; it printed: " << firstLine
                             << rest;
    if (!blocked && !channelSeen) GTEST_SKIP() << "cannot see where the program waits (/proc/PID/wchan)";
    ASSERT_TRUE(blocked) << "the program never waited on the full stderr; it printed: " << firstLine;
    EXPECT_EQ(firstLine.rfind("encode ", 0), 0u) << firstLine;
    EXPECT_EQ(status, 130) << rest;
    ASSERT_GE(rest.size(), filler) << rest;
    EXPECT_SAME_BYTES(std::string(filler, '.'), rest.substr(0, filler));
    const std::string after = rest.substr(filler);
    const std::string out = ReadFile(stdoutFile);
    if (toFile) {
        EXPECT_EQ(after, "kvzhost: stopped by Ctrl-C; nothing written\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(ReadFile(Work("out.b64")), "kept");
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.fifo", "out.b64"}));
    } else {
        // A slow machine may not have finished a piece before the stop.
        EXPECT_EQ(after, out.empty() ? std::string("kvzhost: stopped by Ctrl-C; nothing written\n")
                                     : "kvzhost: stopped by Ctrl-C; " + std::to_string(out.size()) +
                                           " bytes written to standard output\n");
        // The pieces before, whole; nothing of the stopped one.
        EXPECT_EQ(out.size(), writtenAtStop);
        WriteFile(Work("all.bin"), data.substr(0, fed));
        const ProgramResult whole = Kvzhost({"all.bin"});
        EXPECT_SAME_BYTES(whole.out.substr(0, out.size()), out);
        EXPECT_TRUE(out.empty() || out.back() == '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, CtrlC, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ToFile" : "ToStandardOutput"); });

// True when some thread of `pid` waits where the kernel names `channel`;
// nothing when that cannot be seen.
std::optional<bool> SomeThreadWaitsIn(pid_t pid, const std::string& channel) {
    std::error_code gone;
    bool seen = false;
    for (std::filesystem::directory_iterator task("/proc/" + std::to_string(pid) + "/task", gone), end;
         !gone && task != end; task.increment(gone)) {
        const std::string name = ReadFile(task->path() / "wchan");
        if (name.find(channel) != std::string::npos) return true;
        seen = seen || (!name.empty() && name != "0");
    }
    if (!seen) return std::nullopt;
    return false;
}

// Standard output a pipe that nobody reads: the write that fills it blocks
// part way through a piece. Ctrl-C (once, or twice as an impatient user
// presses it) breaks that write off, on threads or on one thread alone, and
// the message counts every byte that went into the pipe.
struct StalledCase {
    const char* name;
    bool decode;
    std::size_t size;  // of the bytes encoded (and then decoded)
    int presses;
};

constexpr std::size_t kThreaded = 3 << 20;  // more than a piece: the steps on threads of their own
constexpr std::size_t kOneThread = 400000;  // one piece, whose text fills the pipe: on this thread alone

const StalledCase kStalledCases[] = {
    {"EncodeOnThreads", false, kThreaded, 1},
    {"DecodeOnThreads", true, kThreaded, 1},
    {"EncodeOnOneThread", false, kOneThread, 1},
    {"DecodeOnOneThread", true, kOneThread * 4 / 3, 1},
    {"SecondCtrlCOnOneThread", false, kOneThread, 2},
    {"SecondCtrlCOnThreads", false, kThreaded, 2},
};

void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }

class StalledReader : public KvzhostTest, public ::testing::WithParamInterface<StalledCase> {};

TEST_P(StalledReader, CtrlCBreaksTheWriteOffAndCountsWhatWentOut) {
    const StalledCase& c = GetParam();
    const std::string bytes = RandomBytes(c.size, 31);
    WriteFile(Work("in.bin"), bytes);
    const ProgramResult encoded = Kvzhost({"in.bin"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    if (c.decode) WriteFile(Work("in.b64"), encoded.out);
    const std::string& whole = c.decode ? bytes : encoded.out;
    const auto program = StartWatched(Command({c.decode ? "-d" : "encode", c.decode ? "in.b64" : "in.bin"}), Work(""),
                                      std::nullopt, 65536);
    ASSERT_TRUE(program.has_value());

    std::optional<bool> blocked;
    const bool waits = WaitUntil(
        [&] {
            return HowItEnded(program->pid) || (blocked = SomeThreadWaitsIn(program->pid, "pipe_write")).value_or(false);
        },
        15.0);
    const auto endedEarly = HowItEnded(program->pid);
    if (waits && !endedEarly) {
        for (int press = 0; press < c.presses; ++press) {
            if (press > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(program->pid, SIGINT);
        }
    }
    // Nothing is read from standard output until the program has ended: a
    // write that was not broken off stays blocked, and the program with it.
    const int status = WaitFor(program->pid, 10.0);
    const std::string out = ReadToEnd(program->stdoutPipe, 15.0);
    const std::string err = ReadToEnd(program->stderrPipe, 15.0);
    close(program->stdoutPipe);
    close(program->stderrPipe);

    if (!blocked.has_value() && !endedEarly) GTEST_SKIP() << "cannot see where the program waits (/proc/PID/task/*/wchan)";
    ASSERT_FALSE(endedEarly) << "the program ended (" << *endedEarly << ") before it filled the pipe: " << err;
    ASSERT_TRUE(waits) << "the program never waited on the full pipe";
    EXPECT_EQ(status, 130) << "-1: still blocked after Ctrl-C; " << err;
    ASSERT_FALSE(out.empty());
    EXPECT_LT(out.size(), whole.size());
    EXPECT_EQ(err, "kvzhost: stopped by Ctrl-C; " + std::to_string(out.size()) + " bytes written to standard output\n");
    EXPECT_SAME_BYTES(whole.substr(0, out.size()), out);
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, StalledReader, ::testing::ValuesIn(kStalledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A signal while an open waits for a FIFO's other end: the input's, which
// nobody writes yet, or -o's, which nobody reads yet. The open is broken
// off, and the run stops as any.
struct WaitingOpenCase {
    const char* name;
    std::vector<std::string> arguments;
    int signal;
    const char* said;
};

void PrintTo(const WaitingOpenCase& c, std::ostream* os) { *os << c.name; }

const WaitingOpenCase kWaitingOpenCases[] = {
    {"InputCtrlC", {"in.fifo", "-o", "out.b64"}, SIGINT, "Ctrl-C"},
    {"OutputTerm", {"in.txt", "-o", "out.fifo"}, SIGTERM, "SIGTERM"},
};

class WaitingOpen : public KvzhostTest, public ::testing::WithParamInterface<WaitingOpenCase> {};

TEST_P(WaitingOpen, IsBrokenOffBySignal) {
    const WaitingOpenCase& c = GetParam();
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Work("out.fifo").c_str(), 0600), 0);
    WriteFile(Work("in.txt"), "hello");
    const auto program = StartWatched(Command(c.arguments), Work(""), Work("../capture/stdout"), 65536);
    ASSERT_TRUE(program.has_value());
    // Where the kernel says a FIFO's open waits (wait_for_partner), or long
    // enough to be there.
    const bool waits = WaitUntil([&] { return SomeThreadWaitsIn(program->pid, "partner").value_or(false); }, 2.0);
    const auto endedEarly = HowItEnded(program->pid);
    kill(program->pid, c.signal);
    const int status = WaitFor(program->pid, 10.0);
    const std::string err = ReadToEnd(program->stderrPipe, 5.0);
    close(program->stderrPipe);
    ASSERT_FALSE(endedEarly) << *endedEarly << ": " << err;
    EXPECT_TRUE(waits || status == 128 + c.signal) << "never waited in the open";
    EXPECT_EQ(status, 128 + c.signal) << "-1: the open went on waiting; " << err;
    EXPECT_EQ(err, std::string("kvzhost: stopped by ") + c.said + "; nothing written\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.fifo", "in.txt", "out.fifo"}));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, WaitingOpen, ::testing::ValuesIn(kWaitingOpenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop signal that the parent left ignored (nohup's SIGHUP, a shell's
// background job's SIGINT) stays ignored: the run goes on to its end.
class IgnoredSignal : public KvzhostTest, public ::testing::WithParamInterface<int> {};

TEST_P(IgnoredSignal, StaysIgnored) {
    const int signal = GetParam();
    const auto fifo = Work("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int feed = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string script = "trap '' " + std::to_string(signal) + "; exec \"$0\" - -o out.b64";
    const auto program =
        StartWatched({"/bin/sh", "-c", script, KVZHOST_PATH}, Work(""), Work("../capture/stdout"), 65536, fifo);
    ASSERT_TRUE(program.has_value());
    const std::string data = RandomBytes(3 << 20, 41);
    std::string why;
    const bool fed = Feed(feed, data.substr(0, 2 << 20), program->pid, 15.0, &why);
    const bool started = fed && WaitUntil([&] { return HowItEnded(program->pid) || TempFileBytes(Work("")) > 0; }, 15.0);
    kill(program->pid, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto endedBySignal = HowItEnded(program->pid);
    const bool rest = Feed(feed, data.substr(2 << 20), program->pid, 15.0, &why);
    close(feed);
    const int status = WaitFor(program->pid, 15.0);
    const std::string err = ReadToEnd(program->stderrPipe, 5.0);
    close(program->stderrPipe);
    ASSERT_TRUE(started) << why << err;
    EXPECT_FALSE(endedBySignal) << *endedBySignal << ": " << err;
    EXPECT_TRUE(rest) << why;
    EXPECT_EQ(status, 0) << err;
    WriteFile(Work("all.bin"), data);
    EXPECT_SAME_BYTES(Kvzhost({"all.bin"}).out, ReadFile(Work("out.b64")));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, IgnoredSignal, ::testing::Values(SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGHUP ? "Hangup" : "CtrlC"); });

}  // namespace
}  // namespace kvzhost_test
