// The input of a run and where its result goes. Both report how a step
// ended as an Outcome: done, cancelled (the run was aborted), failed (the
// message names the file and the reason) or, writing, a reader that went
// away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "outcome.h"

namespace kvzhost {

// How messages name a file: the path as given, in quotes, or `standard`
// ("standard input", "standard output") for none.
std::string FileName(const std::optional<std::filesystem::path>& path, const char* standard);

// Writes all of `text` to standard output: help, version, inspect.
Outcome WriteStandardOutput(std::string_view text);

// A file or standard input, read piece by piece.
class InputReader {
public:
    explicit InputReader(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    Outcome Open();
    // The size of a regular file, or -1 for a pipe, terminal etc.
    long long Size() const noexcept { return size_; }
    // Fills `buffer` with up to `size` bytes, fewer only at the end of the
    // input; `got` receives the count.
    Outcome Fill(char* buffer, std::size_t size, std::size_t* got);
    std::string Name() const { return FileName(path_, "standard input"); }

private:
    std::optional<std::filesystem::path> path_;
    int fd_ = -1;
    bool owned_ = false;
    long long size_ = -1;
};

// Where the result goes, piece by piece: standard output; a device, a pipe,
// a standard stream by name (/dev/stdout) or the file behind standard
// output, written in place as a redirect would; or a regular file (or a name
// not yet there) that appears or is replaced only once the whole result is
// in it. Until then the bytes go to a temporary file beside the target (the
// end of a chain of symbolic links, which stay); on any failure, or when the
// object goes away uncommitted, the temporary file is removed and an
// existing target is left as it was.
class Output {
public:
    explicit Output(std::optional<std::filesystem::path> target) : target_(std::move(target)) {}
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Before any work: opens the target or creates the temporary file, and
    // refuses a target that the user may not write, as a shell redirect
    // would.
    Outcome Open();
    Outcome Write(std::string_view bytes);
    // Puts the file in place (nothing to do for a target written in place).
    Outcome Commit();

    // The bytes the system took, also those of a write that was cut short.
    uint64_t Written() const noexcept { return written_; }
    // The result is written where it goes as it comes (not to a temporary file).
    bool InPlace() const noexcept { return temp_.empty(); }
    std::string Name() const { return FileName(target_, "standard output"); }

private:
    void Discard() noexcept;

    std::optional<std::filesystem::path> target_;
    std::filesystem::path resolved_;  // the file at the end of the links
    std::filesystem::path temp_;
    int fd_ = -1;
    bool owned_ = false;
    uint64_t written_ = 0;
};

}  // namespace kvzhost
