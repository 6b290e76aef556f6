// Where a command's result goes, piece by piece: standard output, or a file
// that appears (or is replaced) only once the whole result is in it. Devices
// such as /dev/null are written to directly, and a symbolic link keeps
// pointing at the replaced file. Until the commit the bytes go to a
// temporary file beside the target; on any failure, or when the object goes
// away uncommitted, the temporary file is removed and an existing target is
// left as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvzhost {

class AtomicOutput {
public:
    // No path: standard output.
    explicit AtomicOutput(std::optional<std::filesystem::path> target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Before any work: opens the device or creates the temporary file, and
    // refuses a target that the user may not write, as a shell redirect
    // would. False with a message naming the target.
    bool Open(std::string* error);
    // Appends bytes. False with a message when the write fails; then
    // Interrupted() tells whether Ctrl-C broke it off, BrokenPipe() whether
    // the reader went away.
    bool Write(std::string_view bytes, std::string* error);
    // Puts the file in place (nothing to do for standard output or a device).
    bool Commit(std::string* error);

    bool Interrupted() const noexcept { return interrupted_; }
    bool BrokenPipe() const noexcept { return brokenPipe_; }
    uint64_t Written() const noexcept { return written_; }
    bool ToFile() const noexcept { return target_.has_value() && !special_; }

    // How messages name the output: the path in quotes, or "standard output".
    std::string Name() const;

private:
    void Discard() noexcept;

    std::optional<std::filesystem::path> target_;
    std::filesystem::path resolved_;  // the file a link points at
    std::filesystem::path temp_;
    int fd_ = -1;
    bool special_ = false;
    bool interrupted_ = false;
    bool brokenPipe_ = false;
    uint64_t written_ = 0;
};

}  // namespace kvzhost
