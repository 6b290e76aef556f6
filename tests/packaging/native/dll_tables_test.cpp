// The DLL as a host's loader sees it: a 32-bit x86 DLL whose export table
// names REALPluginMain alone, undecorated, and which needs nothing but
// KERNEL32.dll and msvcrt.dll (every run-time library is linked in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "artefacts.h"
#include "pe_dump.h"

namespace kvz::package_checks {
namespace {

// objdump's report on the DLL, read once for all the checks below.
const std::optional<PeDump>& DllDump() {
    static const std::optional<PeDump> dump = []() -> std::optional<PeDump> {
        const auto objdump = ArtefactPath("KVZ_OBJDUMP");
        const auto dll = ArtefactPath("KVZ_DLL");
        if (!objdump || !dll) return std::nullopt;
        return DumpPe(*objdump, *dll);
    }();
    return dump;
}

class DllTables : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(DllDump().has_value()) << "objdump -p failed on the DLL"; }
    static const PeDump& Dump() { return *DllDump(); }
};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST_F(DllTables, IsA32BitX86Dll) {
    EXPECT_EQ(Dump().fileFormat, "pei-i386");
    EXPECT_EQ(Dump().magic, "010b") << "PE32, not PE32+";
    const auto& flags = Dump().characteristics;
    EXPECT_NE(std::find(flags.begin(), flags.end(), "DLL"), flags.end());
    EXPECT_NE(std::find(flags.begin(), flags.end(), "32 bit words"), flags.end());
}

TEST_F(DllTables, ExportsREALPluginMainAloneUndecorated) {
    EXPECT_EQ(Dump().exportNames, std::vector<std::string>{"REALPluginMain"})
        << "no leading underscore, no @N suffix, nothing else exported";
    EXPECT_EQ(Dump().exportAddressCount, 1) << "no exports by ordinal only";
}

TEST_F(DllTables, ImportsFromKernel32AndMsvcrtOnly) {
    const std::vector<std::string> allowed = {"kernel32.dll", "msvcrt.dll"};
    ASSERT_FALSE(Dump().importedDlls.empty()) << "no import tables found in objdump's report";
    for (const std::string& dll : Dump().importedDlls)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), Lower(dll)), allowed.end())
            << dll << " would have to be shipped beside the plug-in";
}

}  // namespace
}  // namespace kvz::package_checks
