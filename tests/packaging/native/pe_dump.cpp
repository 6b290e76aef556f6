/*
 * Runs objdump on an image, collects its whole text output and reduces it to a PeDump. The parser
 * goes line by line and remembers which block it is in, because the entries of a block carry no
 * label of their own. Headings set the block, indented or bracketed lines then fill the matching
 * field, and a blank line ends it. A failed run yields nullopt, whereas a fact the report lacks
 * just leaves its field empty or zero.
 */
#include "pe_dump.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sstream>

namespace kvz::package_checks {
namespace {

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// "[   0] NAME" -> "NAME"; the lines of objdump's tables start that way.
std::optional<std::string> TableEntry(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (!StartsWith(trimmed, "[")) return std::nullopt;
    const auto close = trimmed.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(trimmed.substr(close + 1));
}

}  // namespace

PeDump ParsePeDump(const std::string& report) {
    enum class Block { None, Characteristics, DllCharacteristics, ExportAddresses, ExportNames };
    PeDump dump;
    Block block = Block::None;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty()) {
            block = Block::None;
            continue;
        }
        // The path comes before this phrase on the line, so it is searched for rather than
        // expected at the start; 12 is its length. Only the first match counts.
        if (const auto at = line.find("file format "); at != std::string::npos && dump.fileFormat.empty()) {
            dump.fileFormat = Trim(line.substr(at + 12));
        } else if (StartsWith(trimmed, "Characteristics ")) {
            block = Block::Characteristics;
        } else if (StartsWith(trimmed, "DllCharacteristics")) {
            block = Block::DllCharacteristics;
        } else if (StartsWith(trimmed, "Magic")) {
            std::istringstream fields(trimmed);
            std::string label;
            fields >> label >> dump.magic;
        } else if (StartsWith(trimmed, "DLL Name:")) {
            dump.importedDlls.push_back(Trim(trimmed.substr(9)));
        } else if (StartsWith(trimmed, "Export Address Table --")) {
            // Both table headings are tested before the entry branches: the second one starts with
            // "[" itself, so TableEntry would accept it as an entry.
            block = Block::ExportAddresses;
        } else if (StartsWith(trimmed, "[Ordinal/Name Pointer] Table")) {
            // Inside this block a line that is not an entry is skipped without ending the block.
            block = Block::ExportNames;
        } else if (block == Block::Characteristics && (line[0] == '\t' || line[0] == ' ')) {
            dump.characteristics.push_back(trimmed);
        } else if (block == Block::DllCharacteristics && line[0] == '\t') {
            dump.dllCharacteristics.push_back(trimmed);
        } else if (block == Block::ExportAddresses && TableEntry(line)) {
            ++dump.exportAddressCount;
        } else if (block == Block::ExportNames) {
            if (auto name = TableEntry(line)) dump.exportNames.push_back(*name);
        } else {
            block = Block::None;
        }
    }
    return dump;
}

std::optional<PeDump> DumpPe(const std::string& objdump, const std::string& path) {
    const std::string command = "'" + objdump + "' -p '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return std::nullopt;
    std::string report;
    std::array<char, 4096> chunk;
    while (std::size_t got = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) report.append(chunk.data(), got);
    // release() gives up ownership first, so the deleter cannot close the pipe a second time. A
    // non-zero exit status discards whatever was read.
    if (pclose(pipe.release()) != 0) return std::nullopt;
    return ParsePeDump(report);
}

}  // namespace kvz::package_checks
