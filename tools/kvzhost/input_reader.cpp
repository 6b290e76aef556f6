#include "input_reader.h"

#include <algorithm>
#include <new>

#include "platform.h"

namespace kvzhost {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// Appends everything up to the end of `fd`, or stops once more than
// `maxBytes` are held.
void ReadAll(int fd, long long maxBytes, InputRead& read) {
    for (;;) {
        const std::size_t before = read.bytes.size();
        if (static_cast<long long>(before) > maxBytes) {
            read.outcome = ReadOutcome::TooLarge;
            read.sizeSeen = static_cast<long long>(before);
            return;
        }
        try {
            read.bytes.resize(before + kChunk);
        } catch (const std::bad_alloc&) {
            read.outcome = ReadOutcome::Failed;
            read.error = "out of memory";
            return;
        }
        std::size_t got = 0;
        const auto status = platform::ReadSome(fd, read.bytes.data() + before, kChunk, &got, &read.error);
        read.bytes.resize(before + got);
        if (status == platform::IoStatus::Interrupted || platform::Interrupted()) {
            read.outcome = ReadOutcome::Interrupted;
            return;
        }
        if (status == platform::IoStatus::Failed) {
            read.outcome = ReadOutcome::Failed;
            return;
        }
        if (got == 0) {
            read.outcome = ReadOutcome::Ok;
            return;
        }
    }
}

}  // namespace

std::string InputSource::Name() const {
    if (standardInput) return "standard input";
    std::string name = "'";
    name += file.string();
    return name += "'";
}

InputRead ReadInput(const InputSource& source, long long maxBytes) {
    InputRead read;
    int fd = platform::kStdin;
    if (!source.standardInput) {
        fd = platform::OpenForReading(source.file, &read.error);
        if (fd < 0) return read;
    }
    const long long size = platform::RegularFileSize(fd);
    if (size > maxBytes) {
        read.outcome = ReadOutcome::TooLarge;
        read.sizeSeen = size;
        read.sizeExact = true;
    } else {
        try {
            // One extra chunk so that a file read to its end needs no regrowth.
            if (size > 0) read.bytes.reserve(static_cast<std::size_t>(size) + kChunk);
            ReadAll(fd, maxBytes, read);
        } catch (const std::bad_alloc&) {
            read.outcome = ReadOutcome::Failed;
            read.error = "out of memory";
        }
    }
    if (!source.standardInput) platform::Close(fd);
    if (read.outcome != ReadOutcome::Ok) read.bytes = std::string{};
    return read;
}

}  // namespace kvzhost
