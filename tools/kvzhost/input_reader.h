// Reads the whole input of a command (a file or standard input) into memory,
// refusing more than the caller's limit before reading it where the size is
// known up front.
#pragma once

#include <filesystem>
#include <string>

namespace kvzhost {

struct InputSource {
    bool standardInput = true;
    std::filesystem::path file;  // when !standardInput

    // How messages name the input: the file name as given, in quotes, or "standard input".
    std::string Name() const;
};

enum class ReadOutcome { Ok, TooLarge, Interrupted, Failed };

struct InputRead {
    ReadOutcome outcome = ReadOutcome::Failed;
    std::string bytes;        // the input, when Ok
    long long sizeSeen = 0;   // TooLarge: the file's size, or how much of a stream was read
    bool sizeExact = false;   // TooLarge: sizeSeen is the whole input's size
    std::string error;        // Failed: the system's reason
};

// Reads `source` completely if it holds at most `maxBytes` bytes.
InputRead ReadInput(const InputSource& source, long long maxBytes);

}  // namespace kvzhost
