/*
 * Finds the end record by searching backwards from the end of the archive, follows it to the
 * central directory and walks that record by record. All offsets are checked against the start of
 * the end record before use, and one bad record rejects the whole archive. Crc32 is independent of
 * the walk and lets a caller compare a file with an entry's stored checksum.
 */
#include "zip_directory.h"

#include <array>

namespace kvz::package_checks {
namespace {

constexpr uint32_t kEndOfDirectorySignature = 0x06054b50;
constexpr uint32_t kDirectoryEntrySignature = 0x02014b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;

// Little-endian. The casts through unsigned char stop a byte of 0x80 or more from being
// sign-extended into the upper bits. The caller must ensure that both bytes exist.
uint32_t Read16(std::string_view bytes, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

uint32_t Read32(std::string_view bytes, std::size_t at) { return Read16(bytes, at) | Read16(bytes, at + 2) << 16; }

}  // namespace

std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view archive) {
    if (archive.size() < kEndOfDirectorySize) return std::nullopt;
    // The end record sits at the end, before a comment of at most 64 KiB.
    std::size_t end = archive.size() - kEndOfDirectorySize;
    // For 100000 bytes the search starts at 99978 and stops at 34443; for 100 bytes it runs from
    // 78 down to 0.
    const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
    while (Read32(archive, end) != kEndOfDirectorySignature) {
        if (end == lowest) return std::nullopt;
        --end;
    }
    const uint32_t count = Read16(archive, end + 10);
    const std::size_t directorySize = Read32(archive, end + 12);
    std::size_t at = Read32(archive, end + 16);
    // The order matters: once at <= end holds, the unsigned subtraction cannot wrap.
    if (at > end || directorySize > end - at) return std::nullopt;

    std::vector<ZipEntry> entries;
    for (uint32_t index = 0; index < count; ++index) {
        if (end - at < kDirectoryEntrySize || Read32(archive, at) != kDirectoryEntrySignature) return std::nullopt;
        const std::size_t nameLength = Read16(archive, at + 28);
        const std::size_t extraLength = Read16(archive, at + 30);
        const std::size_t commentLength = Read16(archive, at + 32);
        const std::size_t recordSize = kDirectoryEntrySize + nameLength + extraLength + commentLength;
        // Keeps at <= end after the advance below, which the next pass relies on when it
        // subtracts.
        if (end - at < recordSize) return std::nullopt;
        ZipEntry entry;
        entry.crc32 = Read32(archive, at + 16);
        entry.uncompressedSize = Read32(archive, at + 24);
        entry.name = std::string(archive.substr(at + kDirectoryEntrySize, nameLength));
        entries.push_back(std::move(entry));
        at += recordSize;
    }
    return entries;
}

uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> values{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Eight shifts, one per bit: 128 reaches 1 after seven, and the eighth gives
            // 0xEDB88320.
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            values[n] = c;
        }
        return values;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char byte : bytes) crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    // For empty input this inversion cancels the starting value and gives 0.
    return crc ^ 0xFFFFFFFFu;
}

}  // namespace kvz::package_checks
