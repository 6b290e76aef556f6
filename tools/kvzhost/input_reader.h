// The input of a command: a file or standard input, read piece by piece.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "platform.h"

namespace kvzhost {

struct InputSource {
    bool standardInput = true;
    std::filesystem::path file;  // when !standardInput

    // How messages name the input: the file name as given, in quotes, or "standard input".
    std::string Name() const;
};

class InputReader {
public:
    InputReader() = default;
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    // Opens the source; false and the system's reason on failure.
    bool Open(const InputSource& source, std::string* error);
    // The size of a regular file, or -1 for a pipe, terminal etc.
    long long Size() const noexcept { return size_; }
    // Fills `buffer` with up to `size` bytes, fewer only at the end of the
    // input; `got` receives the count.
    platform::IoStatus Fill(char* buffer, std::size_t size, std::size_t* got, std::string* error);
    // From now on `tick` runs about once a second while Fill waits for input
    // that does not come (a stalled pipe), so that a display stays current.
    void WhileWaiting(std::function<void()> tick) { tick_ = std::move(tick); }

private:
    int fd_ = -1;
    bool owned_ = false;
    long long size_ = -1;
    std::function<void()> tick_;
};

}  // namespace kvzhost
