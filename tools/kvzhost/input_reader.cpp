/*
 * Opens a command's input and reads it into the caller's buffer. Open has to succeed before Fill
 * is called; it sets fd_ to standard input or to a file it opened, and owned_ tells the destructor
 * to close only the latter. Fill repeats short reads until the buffer is full or the input ends.
 */
#include "input_reader.h"

namespace kvzhost {
namespace {

constexpr int kTickMilliseconds = 1000;

}  // namespace

std::string InputSource::Name() const {
    if (standardInput) return "standard input";
    std::string name = "'";
    name += file.string();
    return name += "'";
}

InputReader::~InputReader() {
    if (owned_) platform::Close(fd_);
}

bool InputReader::Open(const InputSource& source, std::string* error) {
    fd_ = platform::kStdin;
    if (!source.standardInput) {
        fd_ = platform::OpenForReading(source.file, error);
        if (fd_ < 0) return false;
        owned_ = true;
    }
    size_ = platform::RegularFileSize(fd_);
    return true;
}

platform::IoStatus InputReader::Fill(char* buffer, std::size_t size, std::size_t* got, std::string* error) {
    *got = 0;
    while (*got < size) {
        if (tick_) {
            bool ready = false;
            const auto status = platform::WaitReadable(fd_, kTickMilliseconds, &ready);
            if (status != platform::IoStatus::Ok) return status;
            // Nothing came within the second: run the callback and wait again instead of entering
            // a read that could block.
            if (!ready) {
                tick_();
                continue;
            }
        }
        std::size_t count = 0;
        const auto status = platform::ReadSome(fd_, buffer + *got, size - *got, &count, error);
        if (status != platform::IoStatus::Ok) return status;
        if (count == 0) break;
        *got += count;
    }
    return platform::IoStatus::Ok;
}

}  // namespace kvzhost
