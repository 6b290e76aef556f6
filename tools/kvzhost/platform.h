// The operating-system calls of kvzhost, behind one small interface:
// platform_posix.cpp and platform_win32.cpp implement it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

namespace kvzhost::platform {

// The running program's own file, or an empty path when it cannot be told.
std::filesystem::path ExecutablePath();

bool StderrIsTerminal() noexcept;
// The width of the terminal stderr shows on, in columns; 0 when unknown.
int StderrColumns() noexcept;

// Standard input and output carry raw bytes (no newline translation).
void UseBinaryStandardStreams() noexcept;

// The descriptors 0, 1 and 2, where the program was started with one of
// them closed, are taken before anything else is opened, so that no file
// the program opens becomes its standard input or output: each gets a
// placeholder that refuses every read and write (Bad file descriptor), as
// the closed descriptor would, and that a name such as /dev/stdout or
// /dev/fd/N refuses too. Call first thing, before any other thread starts.
void ClaimStandardDescriptors() noexcept;

// The signals that stop a run: Ctrl-C (SIGINT), SIGTERM and SIGHUP; on
// Windows the console's Ctrl-C and Ctrl-Break (SIGINT) and its closing,
// log-off and shut-down (SIGTERM). While a watch lives they no longer end
// the program: each calls `onSignal` with the signal's number, on a thread
// where it may take locks (POSIX: the watch's own, the one thread that ever
// takes them; Windows: the console's handler thread), and after the first
// again every few milliseconds, with the first one's number, so that a read
// or write that was about to begin is broken off too. A signal the parent
// left ignored (nohup's SIGHUP) stays ignored. The signals stay held after
// the watch has gone: the run's outcome tells how it ended.
class InterruptWatch {
public:
    InterruptWatch() = default;
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Empty, or the system's words for why the watch could not start.
    // Before any other thread of the run starts: those started later leave
    // the signals to the watch.
    std::string Start(std::function<void(int signal)> onSignal);

private:
#if !defined(_WIN32)
    static void* Loop(void* watch);
    unsigned long watched_ = 0;  // a bit for each signal's number: those not left ignored
    std::thread::native_handle_type thread_{};
    bool running_ = false;
    std::atomic<bool> ending_{false};
#endif
    std::function<void(int signal)> onSignal_;
};

// A stage thread of a run that was aborted (a signal, a failure): a read or
// write it is blocked in returns IoStatus::BrokenOff, and so does every such
// call of that thread from now on (POSIX; on Windows, of every thread).
void BreakOff(std::thread::native_handle_type thread) noexcept;
// The calling thread, as BreakOff takes it.
std::thread::native_handle_type ThisThread() noexcept;

// A reader that goes away ends the program as it ends base64: by SIGPIPE as
// the parent left it (by default the signal ends it quietly, as it ends
// cat; where the parent left it ignored, the write fails with EPIPE and the
// run says "write error"), and a write past the file-size limit fails with
// EFBIG instead of killing the program (SIGXFSZ ignored), so that the
// temporary file can be removed.
void PrepareWriteSignals() noexcept;

// Memory freed after one piece is kept for the next: the pieces' strings and
// the plug-in's scratch then reuse pages that are mapped and in the caches,
// instead of the kernel handing out (and zeroing) fresh ones every time.
void KeepFreedMemory() noexcept;

// The cores this process may run on (its affinity, as taskset sets it);
// at least 1.
unsigned UsableCores() noexcept;

// Where standard input or output is a pipe, asks for a buffer that holds a
// whole piece, so that each side runs a piece at a time, not 64 KiB.
void WidenPipes(std::size_t bytes) noexcept;

// BrokenOff: the run was aborted (BreakOff); BrokenPipe: a write to a pipe
// whose reader went away, with the system's words (POSIX, SIGPIPE ignored);
// ReaderGone: the same where the system has no such signal (Windows), which
// ends the run quietly.
enum class IoStatus { Ok, BrokenOff, BrokenPipe, ReaderGone, Failed };

// How a call went, and, when it did not go as asked, the system's words.
struct Status {
    IoStatus status = IoStatus::Ok;
    std::string reason;

    bool Ok() const noexcept { return status == IoStatus::Ok; }
    static Status Failed(std::string reason) { return {IoStatus::Failed, std::move(reason)}; }
};

// A descriptor opened, or the system's words for why none was.
struct Opened {
    int fd = -1;
    std::string reason;

    bool Ok() const noexcept { return fd >= 0; }
};

// Standard streams as descriptors.
inline constexpr int kStdin = 0;
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

// Opens an existing file for reading (a name of a standard descriptor
// that was closed at the start is refused, as the descriptor would be).
Opened OpenForReading(const std::filesystem::path& path);
// The size of the regular file behind `fd`, or -1 for a pipe, terminal etc.
long long RegularFileSize(int fd) noexcept;
// Reads up to `size` bytes; `got` receives the count, 0 at the end.
Status ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got);
// Writes everything, resuming after partial writes, unless the run is
// broken off; `written` receives the count of bytes the system took, also
// when not all of them were.
Status WriteAll(int fd, const void* bytes, std::size_t size, std::size_t* written);
void Close(int fd) noexcept;

// What -o's target is written through. InPlace, with a descriptor, when the
// target is a device, a pipe or the like (/dev/null, NUL), a standard
// stream by name (/dev/stdout, /dev/fd/N, /proc/self/fd/N: a copy of that
// descriptor when it is open for writing, so that the output goes on where
// the stream stands; else the name opened for writing, as a redirect opens
// it) or the file behind standard output (likewise); Replace for a regular
// file or a name not there yet, to be replaced in one step; Refused, with
// the system's words, when the target cannot be opened (a directory
// included: refused before any input is read).
struct Target {
    enum class Way { InPlace, Replace, Refused };
    Way way = Way::Replace;
    int fd = -1;
    std::string reason;
};
Target OpenTarget(const std::filesystem::path& path);

// Opens `path` for writing as a shell redirect does: made when not there
// (0666 less the umask), emptied when there.
Opened OpenAsRedirect(const std::filesystem::path& path);

// Fails, with the system's words, when `path` exists and the user may not
// write it.
Status MayWrite(const std::filesystem::path& path);
// False where the file at `target` could not be replaced by a rename: a
// sticky folder where neither the file nor the folder is the user's.
bool MayReplace(const std::filesystem::path& target) noexcept;

// A new, empty file in the directory of `target` (a hidden name made from
// the target's, shortened to fit the folder's name limit), with the
// permissions `target` has (or would get as a new file).
struct TempFile {
    int fd = -1;
    std::filesystem::path path;
    std::string reason;   // when fd < 0
    bool refused = false;  // the folder takes no such file: no permission, read-only, no name fits
};
TempFile CreateTempBeside(const std::filesystem::path& target);
// Puts `temp` in the place of `target` in one step.
Status ReplaceFile(const std::filesystem::path& temp, const std::filesystem::path& target);
void RemoveFile(const std::filesystem::path& path) noexcept;

}  // namespace kvzhost::platform
