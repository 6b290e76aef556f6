// What `objdump -p` says about a PE image: the few facts a host's loader
// depends on, read from objdump's text report.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvz::package_checks {

struct PeDump {
    std::string fileFormat;                // "pei-i386" for a 32-bit x86 image, "pei-x86-64" for x64
    std::string magic;                     // optional header magic, "010b" for PE32, "020b" for PE32+
    std::vector<std::string> characteristics;  // e.g. "DLL", "32 bit words"
    std::vector<std::string> dllCharacteristics;  // e.g. "DYNAMIC_BASE", "NX_COMPAT"
    std::vector<std::string> importedDlls;     // every "DLL Name:" of the import tables
    int exportAddressCount = 0;                // entries of the export address table
    std::vector<std::string> exportNames;      // the [Ordinal/Name Pointer] table
};

// Parses objdump's report.
PeDump ParsePeDump(const std::string& report);

// Runs `objdump -p path` and parses what it prints; nullopt if it fails.
std::optional<PeDump> DumpPe(const std::string& objdump, const std::string& path);

}  // namespace kvz::package_checks
