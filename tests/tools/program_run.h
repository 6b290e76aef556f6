// Runs a program the way a shell would, with its standard streams in files
// (or stderr in a pipe, for watching a run as it goes), for the kvzhost tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvzhost_test {

struct ProgramResult {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;  // everything written to stdout
    std::string err;  // everything written to stderr
};

// Runs `argv` in `workDir` with stdin from `stdinFile` (none: /dev/null) and
// waits for it. The captured streams go through files in `captureDir`.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                         const std::filesystem::path& captureDir,
                         const std::optional<std::filesystem::path>& stdinFile = std::nullopt);

// Like RunProgram, but with stderr on a pseudo-terminal, as when a user
// runs the program in a terminal; `err` is what the terminal received.
// `columns`: the terminal's width (0: the pseudo-terminal's default).
ProgramResult RunWithTerminalStderr(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                                    const std::filesystem::path& captureDir, int columns = 0);

// A running program whose stderr is the read end of a pipe.
struct WatchedProgram {
    pid_t pid = -1;
    int stderrPipe = -1;
    int stderrWriter = -1;  // a write end of the same pipe, when asked for
    int stdoutPipe = -1;    // the read end of its stdout, when that is a pipe
};

// Starts `argv` in `workDir`, stdin from `stdinFile` (none: /dev/null),
// stdout into `stdoutFile` (none: a pipe, whose read end the test holds and
// need not read: a stalled reader), stderr into a pipe holding at most `pipeBytes`
// (so that a program that writes much blocks until the reader catches up).
// `keepWriter`: the test keeps a write end too (to fill the pipe itself; the
// reader sees the end only once the test has closed it).
std::optional<WatchedProgram> StartWatched(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                                           const std::optional<std::filesystem::path>& stdoutFile, int pipeBytes,
                                           const std::optional<std::filesystem::path>& stdinFile = std::nullopt,
                                           bool keepWriter = false);

// Waits for the program to end within `seconds`; kills it if it does not.
// Returns the status as ProgramResult::status does, or -1 after a kill.
int WaitFor(pid_t pid, double seconds);

// If the program has ended, how ("exit status 3", "killed by signal 11"),
// else nothing; it is left for WaitFor to collect.
std::optional<std::string> HowItEnded(pid_t pid);

// Opens the FIFO `path` for writing once the program `reader` has opened it
// for reading, for at most `seconds`; gives up as soon as the program ends.
// The descriptor does not block (Feed writes to it). -1, with the reason in
// `why`, on failure.
int OpenFifoToProgram(const std::filesystem::path& path, pid_t reader, double seconds, std::string* why);

// Writes all of `bytes` to `fd` (a pipe or FIFO the program `reader`
// reads), for at most `seconds`, without blocking on a program that does not
// read: false, with the reason in `why`, when the program ended (or its end
// closed) first or the time ran out. A reader that went away shows as a
// failed write, not a SIGPIPE that ends the test program.
bool Feed(int fd, std::string_view bytes, pid_t reader, double seconds, std::string* why);

// The full path of `name` found on PATH, or an empty string.
std::string FindProgram(const std::string& name);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// A fresh directory under the system's temporary folder, removed with all
// it holds when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace kvzhost_test
