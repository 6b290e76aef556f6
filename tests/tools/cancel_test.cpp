// Ctrl-C during a long run with a progress bar: the run stops, nothing is
// written (an existing output survives), one line says so, exit status 130.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "kvzhost_fixture.h"

namespace kvzhost_test {
namespace {

constexpr std::size_t kInputBytes = std::size_t{256} << 20;

// Reads `fd` one byte at a time until `wanted` turns up, or gives up after
// `seconds`. Byte by byte, so that the pipe stays nearly full and the
// program, which redraws its bar at every percent, cannot run far ahead.
bool ReadUntil(int fd, char wanted, double seconds, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        char byte = 0;
        if (read(fd, &byte, 1) != 1) return false;
        seen += byte;
        if (byte == wanted) return true;
    }
    return false;
}

std::string Drain(int fd) {
    std::string rest;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return rest;
        rest.append(buffer, static_cast<std::size_t>(got));
    }
}

TEST_F(KvzhostTest, CtrlCStopsARunAndWritesNothing) {
    {
        // Random bytes, so that nothing can shortcut the work.
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::ofstream input(Work("big.bin"), std::ios::binary);
        std::string block(std::size_t{1} << 20, '\0');
        for (std::size_t done = 0; done < kInputBytes; done += block.size()) {
            random.read(block.data(), static_cast<std::streamsize>(block.size()));
            input.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        ASSERT_TRUE(input.good());
    }
    WriteFile(Work("out.b64"), "kept");

    // A 4 KiB stderr pipe: the program's ~100 redraws of about 80 bytes do not
    // fit, so while this test is not reading, the run cannot finish. That
    // keeps the signal inside the run however loaded the machine is.
    const auto program = StartWatched(
        {KVZHOST_PATH, "encode", "big.bin", "-o", "out.b64", "--progress", "--yield"}, Work(""),
        Work("../capture/stdout"), 4096);
    ASSERT_TRUE(program.has_value());

    std::string err;
    const bool progressSeen = ReadUntil(program->stderrPipe, '%', 15.0, err);
    ASSERT_EQ(kill(program->pid, SIGINT), 0);
    err += Drain(program->stderrPipe);
    close(program->stderrPipe);
    const int status = WaitFor(program->pid, 15.0);

    ASSERT_TRUE(progressSeen) << err;
    EXPECT_EQ(status, 130) << err;
    EXPECT_NE(err.find("encode "), std::string::npos);
    // The plug-in's run itself was stopped (the message says where), the bar
    // wiped before the message, which is the one line at the end.
    const std::regex message("\rkvzhost: stopped by Ctrl-C at [0-9]{1,2}%; nothing written\n$");
    EXPECT_TRUE(std::regex_search(err, message)) << err;
    EXPECT_EQ(ReadFile(Work("out.b64")), "kept");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"big.bin", "out.b64"}));
    EXPECT_EQ(ReadFile(Work("../capture/stdout")), "");
}

}  // namespace
}  // namespace kvzhost_test
