// The DLL as a host's loader sees it: a 32-bit x86 or a 64-bit x64 DLL,
// relocatable and with DEP on (and high-entropy addresses on 64 bits), whose
// export table names REALPluginMain alone, undecorated, and which needs
// nothing but KERNEL32.dll and msvcrt.dll (every run-time library is linked
// in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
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

// What the image must be for each width of the build
// (KVZ_DLL_POINTER_BYTES: 4 for the Win32 DLL, 8 for the Win64 one).
struct ImageKind {
    const char* pointerBytes;
    const char* fileFormat;
    const char* magic;
    std::vector<std::string> characteristics;
    std::vector<std::string> dllCharacteristics;  // ASLR and DEP
};

const ImageKind kImageKinds[] = {
    {"4", "pei-i386", "010b", {"DLL", "32 bit words"}, {"DYNAMIC_BASE", "NX_COMPAT"}},
    {"8", "pei-x86-64", "020b", {"DLL"}, {"HIGH_ENTROPY_VA", "DYNAMIC_BASE", "NX_COMPAT"}},
};

const ImageKind* ExpectedKind() {
    const auto bytes = ArtefactPath("KVZ_DLL_POINTER_BYTES");
    if (!bytes) return nullptr;
    for (const ImageKind& kind : kImageKinds)
        if (*bytes == kind.pointerBytes) return &kind;
    ADD_FAILURE() << "no image kind for " << *bytes << "-byte pointers";
    return nullptr;
}

bool Holds(const std::vector<std::string>& flags, const std::string& flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

TEST_F(DllTables, IsADllOfTheBuildsWidth) {
    const ImageKind* kind = ExpectedKind();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(Dump().fileFormat, kind->fileFormat);
    EXPECT_EQ(Dump().magic, kind->magic) << "PE32 for 4-byte pointers, PE32+ for 8";
    for (const std::string& flag : kind->characteristics)
        EXPECT_TRUE(Holds(Dump().characteristics, flag)) << "characteristic " << flag << " missing";
}

TEST_F(DllTables, IsRelocatableWithDataExecutionPrevention) {
    const ImageKind* kind = ExpectedKind();
    ASSERT_NE(kind, nullptr);
    for (const std::string& flag : kind->dllCharacteristics)
        EXPECT_TRUE(Holds(Dump().dllCharacteristics, flag)) << "DLL characteristic " << flag << " missing";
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
