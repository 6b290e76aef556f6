/*
 * Starts programs for the tests with posix_spawn, feeds and watches them, and turns the way they
 * end into one number. Spawn is the shared core: RunProgram, RunWithTerminalStderr and
 * StartWatched prepare the child's descriptors 0, 1 and 2 as file actions and hand them to it. The
 * first two wait for the end and return status and output together; StartWatched leaves the
 * program running, to be driven by its pid. OpenFifoToProgram and Feed then ask HowItEnded whether
 * the reader is gone, which leaves the child unreaped, so WaitFor can still collect its status.
 */
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kvzhost_test {
namespace {

// The pointers lead into the strings of `argv`, which must stay alive and unchanged while the
// result is used. The closing null ends the list for posix_spawn.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The shell's convention: exit status 3 gives 3, death by SIGKILL (9) gives 137.
int StatusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The tests write to programs that may have gone away: such a write fails
// with EPIPE instead of ending the test program. Set before main runs.
[[maybe_unused]] const bool kPipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

// posix_spawn with a working directory: change into it around the spawn
// (the tests run single-threaded). The program gets SIGPIPE, and the
// signals that stop a run, as a shell starts a command in the foreground
// (the test itself may run where they are ignored, in the background).
pid_t Spawn(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
            posix_spawn_file_actions_t* actions) {
    // The child inherits this directory, so a relative path in the file actions is opened from
    // workDir and not from where the test runs.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(workDir);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec: without this the program would inherit the
    // SIGPIPE setting made above.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    auto pointers = ArgvOf(argv);
    // The first argument is taken as a path, with no search of PATH. Failure comes back as the
    // returned error number, not as -1.
    const int failed = posix_spawn(&pid, pointers[0], actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    std::filesystem::current_path(previous);
    return failed == 0 ? pid : -1;
}

std::string Seconds(double seconds) {
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

}  // namespace

// The first match in the order of PATH wins; an empty string means none was found.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry, as between the colons of "/a::/b", stands for the current directory.
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A file that cannot be opened reads as an empty string, just as an empty file does.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open shows here too, as it leaves the stream in a failed state.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Output goes to files and not to pipes, so the program cannot block on a full pipe while the test
// only waits. A later run with the same captureDir overwrites both files. If the spawn fails, the
// result is a default one.
ProgramResult RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                         const std::filesystem::path& captureDir,
                         const std::optional<std::filesystem::path>& stdinFile) {
    const auto outFile = captureDir / "stdout";
    const auto errFile = captureDir / "stderr";
    // Made absolute before Spawn changes the directory, or a relative name would be looked up in
    // workDir.
    const std::string in = stdinFile ? std::filesystem::absolute(*stdinFile).string() : "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = Spawn(argv, workDir, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ProgramResult result;
    if (pid < 0) return result;
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
    }
    result.status = StatusOf(raw);
    result.out = ReadFile(outFile);
    result.err = ReadFile(errFile);
    return result;
}

// The program's stderr is a pseudo-terminal whose other end is read here; its stdout still goes to
// a file. With `columns` zero or less no window size is set.
ProgramResult RunWithTerminalStderr(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                                    const std::filesystem::path& captureDir, int columns) {
    ProgramResult result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
    const std::string terminal = ptsname(master);
    // Set before the spawn, since the program may ask for the width as soon as it starts.
    if (columns > 0) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master, TIOCSWINSZ, &size);
    }
    // Raw output: the terminal must hand over the bytes as written. This end
    // stays open until the program has its own: where spawning does not wait
    // for the child (qemu's user mode runs vfork as fork), a terminal with no
    // open end would read as ended at once.
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios modes{};
        tcgetattr(slave, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave, TCSANOW, &modes);
    }
    const auto outFile = captureDir / "stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child opens the terminal by name for itself; the test's own descriptor closes on exec.
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    const pid_t pid = Spawn(argv, workDir, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Once the program has its end, this one must go: while it stayed open, the read below would
    // keep waiting after the program had ended.
    if (slave >= 0) close(slave);
    if (pid >= 0) {
        // Read while it runs (a terminal buffers little); the end comes as
        // EIO once the program has closed its side.
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                result.err.append(buffer, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0) {
        }
        result.status = StatusOf(raw);
        result.out = ReadFile(outFile);
    }
    close(master);
    return result;
}

// Stderr goes into a pipe of the asked size, stdout into the file or, without one, a second pipe.
// On success the caller owns the descriptors returned, -1 marking an absent one, and must reap the
// pid; on failure none stays open.
std::optional<WatchedProgram> StartWatched(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                                           const std::optional<std::filesystem::path>& stdoutFile, int pipeBytes,
                                           const std::optional<std::filesystem::path>& stdinFile, bool keepWriter) {
    int ends[2];
    int outEnds[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    if (fcntl(ends[0], F_SETPIPE_SZ, pipeBytes) < 0 || (!stdoutFile && pipe2(outEnds, O_CLOEXEC) != 0)) {
        close(ends[0]);
        close(ends[1]);
        return std::nullopt;
    }
    const std::string out = stdoutFile ? std::filesystem::absolute(*stdoutFile).string() : std::string();
    const std::string in = stdinFile ? std::filesystem::absolute(*stdinFile).string() : "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (stdoutFile) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        // The copies made by dup2 do not close on exec, while the original pipe ends do, so the
        // program keeps only 1 and 2.
        posix_spawn_file_actions_adddup2(&actions, outEnds[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    const pid_t pid = Spawn(argv, workDir, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the test's copy closed, a reader of stdout sees the end once the program's side is
    // closed.
    if (outEnds[1] >= 0) close(outEnds[1]);
    // A kept write end holds the stderr pipe open after the program ends, so its reader gets no
    // end of file until that end is closed too.
    if (pid < 0 || !keepWriter) {
        close(ends[1]);
        ends[1] = -1;
    }
    if (pid < 0) {
        close(ends[0]);
        if (outEnds[0] >= 0) close(outEnds[0]);
        return std::nullopt;
    }
    return WatchedProgram{pid, ends[0], ends[1], outEnds[0]};
}

// The child is reaped on both ways out. One killed at the deadline gives -1, one that SIGKILL
// ended before that gives 137.
int WaitFor(pid_t pid, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int raw = 0;
        // Asked before the clock is checked, so a program that has already ended gives its status
        // even with `seconds` at 0.
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) return StatusOf(raw);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<std::string> HowItEnded(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves the status for a later waitpid. With WNOHANG the call also succeeds when
    // nothing has ended; si_pid is then still 0, which tells the two apart.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid) {
        return std::nullopt;
    }
    // si_status holds the exit status or the signal number, depending on si_code.
    if (info.si_code == CLD_EXITED) return "exit status " + std::to_string(info.si_status);
    return "killed by signal " + std::to_string(info.si_status);
}

// The caller owns the descriptor returned, which is still non-blocking. `why` is written only when
// the result is -1.
int OpenFifoToProgram(const std::filesystem::path& path, pid_t reader, double seconds, std::string* why) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Without a reader a non-blocking open fails with ENXIO at once.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENXIO && errno != EINTR) {
            *why = "cannot open " + path.string() + ": " + std::strerror(errno);
            return -1;
        }
        // A program that has ended will not open the fifo any more, so the reason is given now and
        // not at the deadline.
        if (const auto ended = HowItEnded(reader)) {
            *why = "the program ended (" + *ended + ") before it opened its input " + path.filename().string();
            return -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            *why = "the program did not open its input " + path.filename().string() + " within " + Seconds(seconds);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True means the pipe has taken every byte, not that the program has read them all. `seconds`
// covers the whole of `bytes`, not each write.
bool Feed(int fd, std::string_view bytes, pid_t reader, double seconds, std::string* why) {
    // Kept to be put back on success and in `stopped`: a descriptor that came in non-blocking
    // leaves so.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *why = std::string("cannot make the input not block: ") + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::size_t done = 0;
    // `done` is captured by reference, so the message counts the bytes written up to the failure.
    const auto stopped = [&](const std::string& reason) {
        *why = reason + " after " + std::to_string(done) + " of " + std::to_string(bytes.size()) + " bytes of input";
        fcntl(fd, F_SETFL, flags);
        return false;
    };
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        // EPIPE says only that no reader is left; whether the program ended or just closed its
        // input is asked separately.
        if (put < 0 && errno == EPIPE) {
            const auto ended = HowItEnded(reader);
            return stopped(ended ? "the program ended (" + *ended + ")" : std::string("the program closed its input"));
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) return stopped(std::string("write: ") + std::strerror(errno));
        // Here the pipe is full or the write was interrupted. The program may have ended while
        // another process holds the reading end, and then no EPIPE would come.
        if (const auto ended = HowItEnded(reader)) return stopped("the program ended (" + *ended + ")");
        if (std::chrono::steady_clock::now() > deadline) {
            return stopped("the program read no more within " + Seconds(seconds));
        }
        pollfd room{fd, POLLOUT, 0};
        // Waits for room, but 20 ms at most, so that the end of the program and the deadline are
        // looked at again.
        poll(&room, 1, 20);
    }
    fcntl(fd, F_SETFL, flags);
    return true;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, so `pattern` holds the
    // real name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvzhost-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kvzhost_test
