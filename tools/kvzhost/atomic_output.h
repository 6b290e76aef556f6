// Where a command's result goes: standard output, or a file that appears
// (or is replaced) only once the whole result is in it. Devices such as
// /dev/null are written to directly, and a symbolic link keeps pointing at
// the replaced file. Until then the
// bytes sit in a temporary file beside the target; on any failure, or when
// the object goes away uncommitted, the temporary file is removed and an
// existing target is left as it was.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvzhost {

class AtomicOutput {
public:
    // No path: standard output. Nothing is created until Write.
    explicit AtomicOutput(std::optional<std::filesystem::path> target);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Writes the whole result and puts it in place. False, with a message
    // that names the target, when anything fails or Ctrl-C came first
    // (Interrupted() then tells which).
    bool WriteAndCommit(std::string_view bytes, std::string* error);
    bool Interrupted() const noexcept { return interrupted_; }

    // How messages name the output: the path in quotes, or "standard output".
    std::string Name() const;

private:
    bool WriteDirectly(int fd, std::string_view bytes, std::string* error);
    void Discard() noexcept;

    std::optional<std::filesystem::path> target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    bool interrupted_ = false;
};

}  // namespace kvzhost
