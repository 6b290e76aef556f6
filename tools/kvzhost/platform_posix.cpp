#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvzhost::platform {
namespace {

// Set on a thread that was broken off: its reads and writes give up from
// then on. The break-off signal's handler sets it, on that thread.
thread_local volatile std::sig_atomic_t brokenOff = 0;

// Breaks a blocking call off (EINTR), and tells it to give up.
extern "C" void OnBreakOff(int) { brokenOff = 1; }

// SIGURG is ignored by default: taking it for the break-off changes nothing
// else.
constexpr int kBreakOffSignal = SIGURG;

// The signals that stop a run.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Those of `watched` (a bit for each signal's number), and the break-off
// signal when `withBreakOff`.
sigset_t SignalSet(unsigned long watched, bool withBreakOff) noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int stop : kStopSignals) {
        if (watched & (1ul << stop)) sigaddset(&set, stop);
    }
    if (withBreakOff) sigaddset(&set, kBreakOffSignal);
    return set;
}

// The watch's stack: it waits for signals and aborts the run, no more.
constexpr std::size_t kWatchStack = std::size_t{256} << 10;

std::string SystemReason() { return std::strerror(errno); }

}  // namespace

std::filesystem::path ExecutablePath() {
    std::error_code failed;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
    return failed ? std::filesystem::path{} : path;
}

bool StderrIsTerminal() noexcept { return ::isatty(kStderr) == 1; }

int StderrColumns() noexcept {
    struct winsize size {};
    if (::ioctl(kStderr, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void UseBinaryStandardStreams() noexcept {}  // POSIX streams are bytes already

void ClaimStandardDescriptors() noexcept {
    for (const int fd : {kStdin, kStdout, kStderr}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor: this one. A path-only descriptor can
        // be neither read nor written, and its mode tells it apart from
        // anything a parent hands over.
        const int placeholder = ::open("/dev/null", O_PATH);
        if (placeholder >= 0 && placeholder != fd) ::close(placeholder);
    }
}

namespace {

// A placeholder of ClaimStandardDescriptors: a descriptor closed at the start.
bool ClosedAtStart(int fd) noexcept {
    const int flags = ::fcntl(fd, F_GETFL);
    return fd <= kStderr && flags >= 0 && (flags & O_PATH) == O_PATH;
}

}  // namespace

std::string InterruptWatch::Start(std::function<void(int signal)> onSignal) {
    onSignal_ = std::move(onSignal);
    // A signal the parent left ignored stays ignored, as nohup's SIGHUP.
    for (const int stop : kStopSignals) {
        struct sigaction now {};
        if (sigaction(stop, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) watched_ |= 1ul << stop;
    }
    // Held by this thread and every thread it starts from now on: only the
    // watch takes them, in sigwaitinfo. The watch holds the break-off
    // signal too, which tells it to end (it is never broken off itself).
    const sigset_t stops = SignalSet(watched_, false);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const sigset_t watched = SignalSet(watched_, true);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &watched, &previous);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kWatchStack, PTHREAD_STACK_MIN));
    const int failed = pthread_create(&thread_, &attributes, &InterruptWatch::Loop, this);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failed != 0) {
        // Without a watch the signals end the program, as they would any.
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        return std::strerror(failed);
    }
    running_ = true;
    return {};
}

void* InterruptWatch::Loop(void* self) {
    auto& watch = *static_cast<InterruptWatch*>(self);
    const sigset_t watched = SignalSet(watch.watched_, true);
    int first = 0;
    for (;;) {
        siginfo_t info {};
        int taken = 0;
        if (first == 0) {
            taken = sigwaitinfo(&watched, &info);
        } else {
            struct timespec again {0, 10'000'000};
            taken = sigtimedwait(&watched, &info, &again);
        }
        if (watch.ending_.load()) break;
        if (first == 0 && taken > 0 && taken != kBreakOffSignal) first = taken;
        if (first != 0) watch.onSignal_(first);
    }
    return nullptr;
}

InterruptWatch::~InterruptWatch() {
    if (!running_) return;
    ending_.store(true);
    // Held by the watch: pending until its next wait takes it.
    pthread_kill(thread_, kBreakOffSignal);
    pthread_join(thread_, nullptr);
}

void BreakOff(std::thread::native_handle_type thread) noexcept {
    // No SA_RESTART: a read or write that a break-off interrupts gives up.
    static const bool handled = [] {
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = OnBreakOff;
        return sigaction(kBreakOffSignal, &action, nullptr) == 0;
    }();
    if (handled) pthread_kill(thread, kBreakOffSignal);
}

std::thread::native_handle_type ThisThread() noexcept { return pthread_self(); }

void PrepareWriteSignals() noexcept { std::signal(SIGXFSZ, SIG_IGN); }

unsigned UsableCores() noexcept {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cores));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void KeepFreedMemory() noexcept {
#if defined(__GLIBC__)
    // Blocks of a few MiB from the heap rather than mapped one by one, and
    // the heap's top not given back after every piece.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void WidenPipes(std::size_t bytes) noexcept {
#if defined(F_SETPIPE_SZ)
    // Advice only: past the user's limit the call fails and the pipe stays.
    for (const int fd : {kStdin, kStdout}) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
    }
#else
    (void)bytes;
#endif
}

namespace {

// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N
// names, or -1.
int DescriptorNamed(const std::string& name) noexcept {
    if (name == "/dev/stdin") return kStdin;
    if (name == "/dev/stdout") return kStdout;
    if (name == "/dev/stderr") return kStderr;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(folder);
        if (name.compare(0, length, folder) != 0 || name.size() == length || name.size() > length + 9) continue;
        int fd = 0;
        for (std::size_t i = length; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            fd = fd * 10 + (name[i] - '0');
        }
        return fd;
    }
    return -1;
}

Target Duplicate(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return {Target::Way::Refused, -1, SystemReason()};
    return {Target::Way::InPlace, copy, {}};
}

Target InPlace(Opened opened) {
    if (!opened.Ok()) return {Target::Way::Refused, -1, std::move(opened.reason)};
    return {Target::Way::InPlace, opened.fd, {}};
}

}  // namespace

Opened OpenForReading(const std::filesystem::path& path) {
    if (const int named = DescriptorNamed(path.lexically_normal().string()); named >= 0 && ClosedAtStart(named)) {
        return {-1, std::strerror(EBADF)};
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat info {};
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(fd);
                return {-1, "is a directory"};
            }
            return {fd, {}};
        }
        if (errno == EINTR && !brokenOff) continue;
        return {-1, SystemReason()};
    }
}

long long RegularFileSize(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<long long>(info.st_size);
}

Status ReadSome(int fd, void* buffer, std::size_t size, std::size_t* got) {
    for (;;) {
        // Also before the call: a break-off that came just before it would
        // not interrupt it.
        if (brokenOff) return {IoStatus::BrokenOff, {}};
        const ssize_t count = ::read(fd, buffer, size);
        if (count >= 0) {
            *got = static_cast<std::size_t>(count);
            return {};
        }
        if (errno != EINTR) return Status::Failed(SystemReason());
    }
}

Status WriteAll(int fd, const void* bytes, std::size_t size, std::size_t* written) {
    const auto* next = static_cast<const unsigned char*>(bytes);
    *written = 0;
    while (size > 0) {
        // Large writes in pieces: some systems refuse single writes of 2 GiB.
        const std::size_t piece = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
        const ssize_t count = ::write(fd, next, piece);
        if (count < 0) {
            if (errno == EPIPE) return {IoStatus::BrokenPipe, SystemReason()};
            if (errno != EINTR) return Status::Failed(SystemReason());
        } else {
            next += count;
            size -= static_cast<std::size_t>(count);
            *written += static_cast<std::size_t>(count);
        }
        // A write that a break-off interrupted or cut short (it took some of
        // the bytes) is given up; the rest is not written.
        if (size > 0 && brokenOff) return {IoStatus::BrokenOff, {}};
    }
    return {};
}

void Close(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

Target OpenTarget(const std::filesystem::path& path) {
    if (const int named = DescriptorNamed(path.lexically_normal().string()); named >= 0) {
        if (ClosedAtStart(named)) return {Target::Way::Refused, -1, std::strerror(EBADF)};
        // A descriptor open for writing goes on where it stands; one opened
        // for reading only (or not open) is opened by its name, as a
        // redirect opens it.
        const int flags = ::fcntl(named, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return Duplicate(named);
        return InPlace(OpenAsRedirect(path));
    }
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return {};  // not there yet, or the rename will say why
    if (S_ISDIR(target.st_mode)) return {Target::Way::Refused, -1, std::strerror(EISDIR)};
    if (S_ISREG(target.st_mode)) {
        struct stat out {};
        const bool behindStdout = ::fstat(kStdout, &out) == 0 && out.st_dev == target.st_dev && out.st_ino == target.st_ino;
        return behindStdout ? Duplicate(kStdout) : Target{};
    }
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) return {Target::Way::InPlace, fd, {}};
        if (errno == EINTR && !brokenOff) continue;
        return {Target::Way::Refused, -1, SystemReason()};
    }
}

Opened OpenAsRedirect(const std::filesystem::path& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, {}};
        if (errno == EINTR && !brokenOff) continue;
        return {-1, SystemReason()};
    }
}

Status MayWrite(const std::filesystem::path& path) {
    if (::access(path.c_str(), W_OK) == 0 || errno == ENOENT) return {};
    return Status::Failed(SystemReason());
}

namespace {

std::filesystem::path FolderOf(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : ".";
}

}  // namespace

bool MayReplace(const std::filesystem::path& target) noexcept {
    struct stat folder {};
    struct stat file {};
    if (::stat(FolderOf(target).c_str(), &folder) != 0 || ::stat(target.c_str(), &file) != 0) return true;
    if (!(folder.st_mode & S_ISVTX)) return true;
    const uid_t user = ::geteuid();
    return user == 0 || file.st_uid == user || folder.st_uid == user;
}

TempFile CreateTempBeside(const std::filesystem::path& target) {
    // A hidden name in the same directory, so that the final rename stays on
    // one file system and is atomic.
    TempFile made;
    const std::filesystem::path directory = FolderOf(target);
    constexpr std::string_view kMark = ".kvzhost-XXXXXX";
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    if (nameMax < 1 + kMark.size() + 1) {
        made.reason = std::strerror(ENAMETOOLONG);
        made.refused = true;
        return made;
    }
    std::string hidden = ".";
    hidden += target.filename().string().substr(0, nameMax - 1 - kMark.size());
    hidden += kMark;
    const std::string pattern = (directory / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        made.reason = SystemReason();
        made.refused = errno == EACCES || errno == EPERM || errno == EROFS || errno == ENAMETOOLONG;
        return made;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    made.fd = fd;
    made.path = name.data();

    mode_t mode = 0;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    return made;
}

Status ReplaceFile(const std::filesystem::path& temp, const std::filesystem::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return Status::Failed(SystemReason());
    return {};
}

void RemoveFile(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

}  // namespace kvzhost::platform
