#include "platform.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <pthread.h>
#undef ReplaceFile  // windows.h maps it to ReplaceFileA; ours is platform::ReplaceFile

namespace kvzhost::platform {
namespace {

// Set once a run is aborted: every read and write gives up from then on.
std::atomic<bool> brokenOff{false};

// What the console's handler calls: the watch's, while it lives. The
// handler calls it under the lock, so that the watch never goes away in
// the middle of a call.
std::mutex watchLock;
std::function<void(int signal)>* watchCall = nullptr;

// The signal a console event stands for; 0 for none of ours.
int SignalOf(DWORD event) noexcept {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return SIGINT;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return SIGTERM;
        default: return 0;
    }
}

// Hands `signal` to the watch; false once there is none.
bool HandOn(int signal) {
    std::lock_guard lock(watchLock);
    if (watchCall == nullptr) return false;
    (*watchCall)(signal);
    return true;
}

// Runs on a thread of its own. Again every 10 ms while the watch lives: a
// read or write about to begin is broken off too. For a console that
// closes, the program ends when the handler returns: by then the watch has
// gone, and with it the run's temporary file (the system waits some
// seconds).
BOOL WINAPI OnConsoleControl(DWORD event) {
    const int signal = SignalOf(event);
    if (signal == 0) return FALSE;
    while (HandOn(signal)) Sleep(10);
    return TRUE;
}

std::string SystemReason() { return std::strerror(errno); }

// The full stop and line break at the end are trimmed so that the text fits into a longer message:
// "Access is denied.\r\n" becomes "Access is denied". If no message is found, size is 0 and the
// number is given instead.
std::string WindowsReason(DWORD code) {
    char text[256] = {};
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                      text, sizeof text, nullptr);
    std::string reason(text, size);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

}  // namespace

std::filesystem::path ExecutablePath() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (size == 0) return {};
        // A name that does not fit is cut and the returned size equals the buffer's, so only a
        // smaller size proves the name complete. The buffer grows from 260 characters to 520, 1040
        // and so on.
        if (size < name.size()) {
            name.resize(size);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

bool StderrIsTerminal() noexcept { return _isatty(kStderr) != 0; }

int StderrColumns() noexcept {
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void UseBinaryStandardStreams() noexcept {
    // Text mode would turn the LF of decoded bytes into CR LF.
    _setmode(kStdin, _O_BINARY);
    _setmode(kStdout, _O_BINARY);
    _setmode(kStderr, _O_BINARY);
}

void ClaimStandardDescriptors() noexcept {
    // The C runtime keeps descriptors 0, 1 and 2 for the standard streams
    // also when the program has none (their handle is then -2): a file the
    // program opens never becomes one. A slot left free all the same gets
    // the null device in the direction that refuses the stream's use.
    for (const int fd : {kStdin, kStdout, kStderr}) {
        if (_get_osfhandle(fd) != -1) continue;
        const int placeholder = _open("NUL", fd == kStdin ? _O_WRONLY : _O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            _dup2(placeholder, fd);
            _close(placeholder);
        }
    }
}

std::string InterruptWatch::Start(std::function<void(int signal)> onSignal) {
    onSignal_ = std::move(onSignal);
    {
        std::lock_guard lock(watchLock);
        watchCall = &onSignal_;
    }
    if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return WindowsReason(GetLastError());
    return {};
}

// The handler stays: a console event after the run is taken and let go.
InterruptWatch::~InterruptWatch() {
    std::lock_guard lock(watchLock);
    watchCall = nullptr;
}

void BreakOff(std::thread::native_handle_type thread) noexcept {
    brokenOff = true;
    // A blocking read of a pipe or console ends when its I/O is cancelled.
    CancelSynchronousIo(pthread_gethandle(thread));
}

std::thread::native_handle_type ThisThread() noexcept { return pthread_self(); }

void PrepareWriteSignals() noexcept {}  // no SIGPIPE or SIGXFSZ: failed writes report EPIPE or ENOSPC

unsigned UsableCores() noexcept {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    return 1;
}

void KeepFreedMemory() noexcept {}  // the process heap keeps freed blocks already

void WidenPipes(std::size_t) noexcept {}

Opened OpenForReading(const std::filesystem::path& path) {
    const int fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) return {-1, SystemReason()};
    struct _stati64 info {};
    if (_fstati64(fd, &info) == 0 && (info.st_mode & _S_IFDIR)) {
        _close(fd);
        return {-1, "is a directory"};
    }
    return {fd, {}};
}

long long RegularFileSize(int fd) noexcept {
    struct _stati64 info {};
    if (_fstati64(fd, &info) != 0 || !(info.st_mode & _S_IFREG)) return -1;
    return static_cast<long long>(info.st_size);
}

namespace {

// The handle behind `fd`; none (INVALID_HANDLE_VALUE) for a standard stream
// the program was started without (the runtime's -2, or no handle at all).
HANDLE HandleOf(int fd) noexcept {
    const intptr_t handle = _get_osfhandle(fd);
    return handle == -2 || handle == 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Status ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got) {
    if (brokenOff) return {IoStatus::BrokenOff, {}};
    if (HandleOf(fd) == INVALID_HANDLE_VALUE) return Status::Failed(std::strerror(EBADF));
    const unsigned int piece = size < INT_MAX ? static_cast<unsigned int>(size) : INT_MAX;
    const int count = _read(fd, buffer, piece);
    // A read that the break-off cancelled fails; one that got bytes first
    // is given up all the same.
    if (brokenOff) return {IoStatus::BrokenOff, {}};
    if (count < 0) return Status::Failed(SystemReason());
    *got = static_cast<std::size_t>(count);
    return {};
}

Status WriteAll(int fd, const void* bytes, std::size_t size, std::size_t* written) {
    // Straight to the handle (every descriptor here is binary): the C
    // runtime's _write reports a reader that went away as EINVAL, and its
    // system error code is gone by then.
    *written = 0;
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE) return Status::Failed(std::strerror(EBADF));
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        const DWORD piece = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
        DWORD count = 0;
        const BOOL done = WriteFile(handle, next, piece, &count, nullptr);
        // Also a write that failed or was cancelled may have taken some.
        next += count;
        size -= count;
        *written += count;
        if (!done) {
            // The reader went away: ERROR_NO_DATA (the pipe is being
            // closed), ERROR_BROKEN_PIPE, or, for a pipe of the system under
            // wine, ERROR_PIPE_NOT_CONNECTED.
            const DWORD code = GetLastError();
            if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) {
                return {IoStatus::ReaderGone, {}};
            }
            if (brokenOff) return {IoStatus::BrokenOff, {}};
            return Status::Failed(WindowsReason(code));
        }
    }
    return {};
}

void Close(int fd) noexcept {
    if (fd >= 0) _close(fd);
}

Target OpenTarget(const std::filesystem::path& path) {
    // Devices such as NUL or CON have no file entry that stat would find:
    // what the opened handle is tells.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION target {};
    BY_HANDLE_FILE_INFORMATION out {};
    const bool behindStdout = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &target) &&
                              GetFileInformationByHandle(GetStdHandle(STD_OUTPUT_HANDLE), &out) &&
                              target.dwVolumeSerialNumber == out.dwVolumeSerialNumber &&
                              target.nFileIndexHigh == out.nFileIndexHigh && target.nFileIndexLow == out.nFileIndexLow;
    BY_HANDLE_FILE_INFORMATION about {};
    const bool directory = GetFileInformationByHandle(handle, &about) && (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    if (directory) return {Target::Way::Refused, -1, std::strerror(EISDIR)};
    if (behindStdout) {
        const int copy = _dup(kStdout);
        if (copy < 0) return {Target::Way::Refused, -1, SystemReason()};
        return {Target::Way::InPlace, copy, {}};
    }
    if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) return {};
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_BINARY);
    if (fd < 0) return {Target::Way::Refused, -1, SystemReason()};
    return {Target::Way::InPlace, fd, {}};
}

Status MayWrite(const std::filesystem::path& path) {
    if (_waccess(path.c_str(), 2) == 0 || errno == ENOENT) return {};
    return Status::Failed(SystemReason());
}

Opened OpenAsRedirect(const std::filesystem::path& path) {
    const int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return {-1, SystemReason()};
    return {fd, {}};
}

bool MayReplace(const std::filesystem::path&) noexcept { return true; }  // no sticky folders

TempFile CreateTempBeside(const std::filesystem::path& target) {
    // A file name holds at most 255 UTF-16 units: the hidden name keeps as
    // much of the target's as fits beside its mark.
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kMark = 9 + 9;  // ".kvzhost-" and up to nine digits
    TempFile made;
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L".";
        name += target.filename().wstring().substr(0, kNameMax - 1 - kMark);
        name += L".kvzhost-" + std::to_wstring(pick() % 1000000000u);
        const std::filesystem::path candidate = directory / name;
        const int fd = _wopen(candidate.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            made.fd = fd;
            made.path = candidate;
            return made;
        }
        if (errno != EEXIST) break;
    }
    made.reason = SystemReason();
    made.refused = errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG;
    return made;
}

Status ReplaceFile(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return Status::Failed(WindowsReason(GetLastError()));
    }
    return {};
}

void RemoveFile(const std::filesystem::path& path) noexcept { _wunlink(path.c_str()); }

}  // namespace kvzhost::platform
