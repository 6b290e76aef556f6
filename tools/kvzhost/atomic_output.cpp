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

void AtomicOutput::Discard() noexcept {
    if (target_) platform::Close(fd_);
    fd_ = -1;
    if (!temp_.empty()) platform::RemoveFile(temp_);
    temp_.clear();
}

bool AtomicOutput::Open(std::string* error) {
    std::string reason;
    if (!target_) {
        fd_ = platform::kStdout;
        return true;
    }
    if (platform::IsSpecialFile(*target_)) {
        // A device or pipe cannot be replaced, only written to.
        special_ = true;
        fd_ = platform::OpenForWriting(*target_, &reason);
        if (fd_ < 0) {
            *error = "cannot open " + Name() + ": " + reason;
            return false;
        }
        return true;
    }
    // Through a link to the file it points at, so that the link stays.
    std::error_code failed;
    resolved_ = *target_;
    if (std::filesystem::is_symlink(resolved_, failed)) {
        const auto resolved = std::filesystem::weakly_canonical(resolved_, failed);
        if (!failed) resolved_ = resolved;
    }
    if (!platform::MayWrite(resolved_, &reason)) {
        *error = "cannot write " + Name() + ": " + reason;
        return false;
    }
    fd_ = platform::CreateTempBeside(resolved_, &temp_, &reason);
    if (fd_ < 0) {
        temp_.clear();
        *error = "cannot create a file beside " + Name() + ": " + reason;
        return false;
    }
    return true;
}

bool AtomicOutput::Write(std::string_view bytes, std::string* error) {
    std::string reason;
    const auto status = platform::WriteAll(fd_, bytes.data(), bytes.size(), &reason);
    if (status == platform::IoStatus::Ok) {
        written_ += bytes.size();
        return true;
    }
    interrupted_ = status == platform::IoStatus::Interrupted;
    brokenPipe_ = status == platform::IoStatus::BrokenPipe;
    *error = "cannot write " + Name() + ": " + reason;
    Discard();
    return false;
}

bool AtomicOutput::Commit(std::string* error) {
    if (!ToFile()) {
        if (special_) platform::Close(fd_);
        fd_ = -1;
        return true;
    }
    // Not flushed to the disk first: the rename does not wait for it, as
    // no shell redirect would (file systems such as ext4 write a file that
    // replaces another before the rename itself is on the disk).
    std::string reason;
    // Closed before the rename: Windows cannot move a file that is open.
    platform::Close(fd_);
    fd_ = -1;
    // The last check for Ctrl-C comes right before the file is put in place.
    if (platform::Interrupted()) {
        interrupted_ = true;
        Discard();
        return false;
    }
    if (!platform::ReplaceFile(temp_, resolved_, &reason)) {
        *error = "cannot write " + Name() + ": " + reason;
        Discard();
        return false;
    }
    temp_.clear();  // it is the target now
    return true;
}

}  // namespace kvzhost
