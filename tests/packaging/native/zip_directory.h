// The central directory of a zip archive: which entries it holds, with the
// size and CRC-32 of each entry's uncompressed bytes, so that an entry can be
// matched against a file without inflating it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvz::package_checks {

struct ZipEntry {
    std::string name;
    uint32_t crc32 = 0;
    uint64_t uncompressedSize = 0;
};

// The entries of the archive held in `archive`, in directory order; nullopt
// when it is not a well-formed zip (no end record, a directory that runs past
// the end, a bad signature).
std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view archive);

// The CRC-32 zip uses (polynomial 0xEDB88320).
uint32_t Crc32(std::string_view bytes);

}  // namespace kvz::package_checks
