#include "atomic_output.h"

#include "platform.h"

namespace kvzhost {

AtomicOutput::AtomicOutput(std::optional<std::filesystem::path> target) : target_(std::move(target)) {}

AtomicOutput::~AtomicOutput() { Discard(); }

std::string AtomicOutput::Name() const {
    if (!target_) return "standard output";
    std::string name = "'";
    name += target_->string();
    return name += "'";
}

bool AtomicOutput::WriteDirectly(int fd, std::string_view bytes, std::string* error) {
    // What cannot be taken back gets nothing before the result is complete;
    // the last check for Ctrl-C comes right before it.
    if (platform::Interrupted()) {
        interrupted_ = true;
        return false;
    }
    std::string reason;
    const auto status = platform::WriteAll(fd, bytes.data(), bytes.size(), &reason);
    if (status == platform::IoStatus::Ok) return true;
    interrupted_ = status == platform::IoStatus::Interrupted;
    *error = "cannot write to " + Name() + ": " + reason;
    return false;
}

void AtomicOutput::Discard() noexcept {
    platform::Close(fd_);
    fd_ = -1;
    if (!temp_.empty()) platform::RemoveFile(temp_);
    temp_.clear();
}

bool AtomicOutput::WriteAndCommit(std::string_view bytes, std::string* error) {
    std::string reason;
    if (!target_) return WriteDirectly(platform::kStdout, bytes, error);
    if (platform::IsSpecialFile(*target_)) {
        // A device or pipe cannot be replaced, only written to.
        const int fd = platform::OpenForWriting(*target_, &reason);
        if (fd < 0) {
            *error = "cannot open " + Name() + ": " + reason;
            return false;
        }
        const bool written = WriteDirectly(fd, bytes, error);
        platform::Close(fd);
        return written;
    }
    // Through a link to the file it points at, so that the link stays.
    std::error_code failed;
    std::filesystem::path target = *target_;
    if (std::filesystem::is_symlink(target, failed)) {
        const auto resolved = std::filesystem::weakly_canonical(target, failed);
        if (!failed) target = resolved;
    }

    fd_ = platform::CreateTempBeside(target, &temp_, &reason);
    if (fd_ < 0) {
        temp_.clear();
        *error = "cannot create a file beside " + Name() + ": " + reason;
        return false;
    }
    const auto status = platform::WriteAll(fd_, bytes.data(), bytes.size(), &reason);
    const bool complete = status == platform::IoStatus::Ok && platform::SyncFile(fd_, &reason);
    // Closed before the rename: Windows cannot move a file that is open.
    platform::Close(fd_);
    fd_ = -1;
    // The last check for Ctrl-C comes right before the file is put in place.
    if (platform::Interrupted() || status == platform::IoStatus::Interrupted) {
        interrupted_ = true;
        Discard();
        return false;
    }
    if (!complete || !platform::ReplaceFile(temp_, target, &reason)) {
        *error = "cannot write " + Name() + ": " + reason;
        Discard();
        return false;
    }
    temp_.clear();  // it is the target now
    return true;
}

}  // namespace kvzhost
