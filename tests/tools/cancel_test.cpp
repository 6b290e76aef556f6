// Ctrl-C in the middle of a stream: the input comes through a FIFO that the
// test fills piece by piece and then holds open, so that the signal falls
// inside the run however loaded the machine is. Exit status 130, one line
// that says so; -o FILE is left as it was, standard output counted.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kvzhost_fixture.h"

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

class CtrlC : public KvzhostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CtrlC, StopsTheStream) {
    const bool toFile = GetParam();
    ASSERT_EQ(mkfifo(Work("in.fifo").c_str(), 0600), 0);
    WriteFile(Work("out.b64"), "kept");
    std::vector<std::string> argv = {KVZHOST_PATH, "encode", "in.fifo", "--progress"};
    if (toFile) argv.insert(argv.end(), {"-o", "out.b64"});
    const auto program = StartWatched(argv, Work(""), Work("../capture/stdout"), 65536);
    ASSERT_TRUE(program.has_value());

    // Three MiB, not a whole number of pieces: the program codes and writes
    // all but the last, then waits for the rest of it.
    const int fifo = open(Work("in.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    const std::string data = RandomBytes(3 << 20, 9);
    ASSERT_EQ(write(fifo, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    const bool written = WaitUntil(
        [&] {
            return toFile ? TempFileBytes(Work("")) > 0 : std::filesystem::file_size(Work("../capture/stdout")) > 0;
        },
        15.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(program->pid, SIGINT), 0);
    const int status = WaitFor(program->pid, 15.0);
    close(fifo);
    const std::string err = Drain(program->stderrPipe);
    close(program->stderrPipe);

    ASSERT_TRUE(written) << err;
    EXPECT_EQ(status, 130) << err;
    const std::string out = ReadFile(Work("../capture/stdout"));
    if (toFile) {
        EXPECT_TRUE(err.ends_with("kvzhost: stopped by Ctrl-C; nothing written\n")) << err;
        EXPECT_EQ(out, "");
        EXPECT_EQ(ReadFile(Work("out.b64")), "kept");
        EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.fifo", "out.b64"}));
    } else {
        EXPECT_FALSE(out.empty());
        EXPECT_TRUE(err.ends_with("kvzhost: stopped by Ctrl-C; " + std::to_string(out.size()) +
                                  " bytes written to standard output\n"))
            << err;
        // What was written is the start of the whole text, in whole lines.
        WriteFile(Work("all.bin"), data);
        const ProgramResult whole = Kvzhost({"all.bin"});
        EXPECT_EQ(whole.out.substr(0, out.size()), out);
        EXPECT_EQ(out.back(), '\n');
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, CtrlC, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ToFile" : "ToStandardOutput"); });

}  // namespace
}  // namespace kvzhost_test
