#include "files.h"

#include "platform.h"

namespace kvzhost {
namespace {

// As many links as the system follows before it gives up (Linux: 40).
constexpr int kMaxLinks = 40;

// A system call's status as the step's Outcome; `what` names the step.
Outcome FromIo(const platform::Status& done, const std::string& what) {
    switch (done.status) {
        case platform::IoStatus::Ok: return Outcome::Done();
        case platform::IoStatus::BrokenPipe: return Outcome::Failed("write error: " + done.reason);  // base64's words
        case platform::IoStatus::ReaderGone: return Outcome::ReaderGone();
        case platform::IoStatus::BrokenOff: return Outcome::Cancelled();  // the run was aborted: its reason stands
        case platform::IoStatus::Failed: break;
    }
    return Outcome::Failed(what + ": " + done.reason);
}

// The file at the end of a chain of symbolic links, which need not exist
// yet (a dangling link): the one a redirect writes to.
std::filesystem::path EndOfLinks(std::filesystem::path path) {
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        std::error_code failed;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, failed)) || failed) break;
        const std::filesystem::path target = std::filesystem::read_symlink(path, failed);
        if (failed) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

}  // namespace

std::string FileName(const std::optional<std::filesystem::path>& path, const char* standard) {
    if (!path) return standard;
    std::string name = "'";
    name += path->string();
    return name += "'";
}

Outcome WriteStandardOutput(std::string_view text) {
    Output out(std::nullopt);
    if (Outcome opened = out.Open(); !opened.IsDone()) return opened;
    return out.Write(text);
}

InputReader::~InputReader() {
    if (owned_) platform::Close(fd_);
}

Outcome InputReader::Open() {
    fd_ = platform::kStdin;
    if (path_) {
        platform::Opened opened = platform::OpenForReading(*path_);
        if (!opened.Ok()) return Outcome::Failed("cannot read " + Name() + ": " + opened.reason);
        fd_ = opened.fd;
        owned_ = true;
    }
    size_ = platform::RegularFileSize(fd_);
    return Outcome::Done();
}

Outcome InputReader::Fill(char* buffer, std::size_t size, std::size_t* got) {
    *got = 0;
    while (*got < size) {
        std::size_t count = 0;
        const platform::Status read = platform::ReadSome(fd_, buffer + *got, size - *got, &count);
        if (!read.Ok()) return FromIo(read, "cannot read " + Name());
        if (count == 0) break;
        *got += count;
    }
    return Outcome::Done();
}

Output::~Output() { Discard(); }

void Output::Discard() noexcept {
    if (owned_) platform::Close(fd_);
    owned_ = false;
    fd_ = -1;
    if (!temp_.empty()) platform::RemoveFile(temp_);
    temp_.clear();
}

Outcome Output::Open() {
    if (!target_) {
        fd_ = platform::kStdout;
        return Outcome::Done();
    }
    const platform::Target target = platform::OpenTarget(*target_);
    if (target.way == platform::Target::Way::Refused) return Outcome::Failed("cannot open " + Name() + ": " + target.reason);
    if (target.way == platform::Target::Way::InPlace) {
        fd_ = target.fd;
        owned_ = true;
        return Outcome::Done();
    }
    resolved_ = EndOfLinks(*target_);
    if (const platform::Status may = platform::MayWrite(resolved_); !may.Ok()) {
        return Outcome::Failed("cannot write " + Name() + ": " + may.reason);
    }
    if (platform::MayReplace(resolved_)) {
        platform::TempFile temp = platform::CreateTempBeside(resolved_);
        if (temp.fd >= 0) {
            fd_ = temp.fd;
            temp_ = std::move(temp.path);
            owned_ = true;
            return Outcome::Done();
        }
        if (!temp.refused) return Outcome::Failed("cannot create a file beside " + Name() + ": " + temp.reason);
    }
    // Where the folder takes no file beside the target (the user may write
    // the file but not the folder, a sticky folder, a name at the limit),
    // the target is written in place, as a redirect writes it.
    const platform::Opened opened = platform::OpenAsRedirect(*target_);
    if (!opened.Ok()) return Outcome::Failed("cannot open " + Name() + ": " + opened.reason);
    fd_ = opened.fd;
    owned_ = true;
    return Outcome::Done();
}

Outcome Output::Write(std::string_view bytes) {
    if (bytes.empty()) return Outcome::Done();
    std::size_t taken = 0;
    Outcome written = FromIo(platform::WriteAll(fd_, bytes.data(), bytes.size(), &taken), "cannot write " + Name());
    // What the system took is out, whether or not the rest follows.
    written_ += taken;
    if (!written.IsDone()) Discard();
    return written;
}

Outcome Output::Commit() {
    if (InPlace()) {
        Discard();
        return Outcome::Done();
    }
    // Not flushed to the disk first: the rename does not wait for it, as
    // no shell redirect would (file systems such as ext4 write a file that
    // replaces another before the rename itself is on the disk).
    // Closed before the rename: Windows cannot move a file that is open.
    platform::Close(fd_);
    owned_ = false;
    fd_ = -1;
    if (const platform::Status replaced = platform::ReplaceFile(temp_, resolved_); !replaced.Ok()) {
        Discard();
        return Outcome::Failed("cannot write " + Name() + ": " + replaced.reason);
    }
    temp_.clear();  // it is the target now
    return Outcome::Done();
}

}  // namespace kvzhost
