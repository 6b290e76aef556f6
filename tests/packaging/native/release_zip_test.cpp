// The release zip: the DLL, the user guide and the licence, at the top of the
// archive, each byte for byte as built.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "artefacts.h"
#include "zip_directory.h"

namespace kvz::package_checks {
namespace {

// Ties an archive entry to the build output it is compared with.
struct ExpectedEntry {
    const char* name;
    const char* sourceVariable;  // the environment variable naming the file it must hold
};

constexpr ExpectedEntry kExpectedEntries[] = {
    {"KVZBase64Plugin.dll", "KVZ_DLL"},
    {"USER.md", "KVZ_USER_GUIDE"},
    {"LICENSE.txt", "KVZ_LICENCE"},
};

// Checks the list of names first, then each entry's size and CRC-32 against its source file. The
// ASSERTs guard the dereferences that follow them.
TEST(ReleaseZip, HoldsTheDllTheUserGuideAndTheLicenceAsBuilt) {
    const auto zipPath = ArtefactPath("KVZ_RELEASE_ZIP");
    ASSERT_TRUE(zipPath);
    const auto archive = ReadWholeFile(*zipPath);
    ASSERT_TRUE(archive) << "cannot read " << *zipPath;
    const auto entries = ReadZipDirectory(*archive);
    ASSERT_TRUE(entries) << *zipPath << " is not a well-formed zip";

    std::vector<std::string> names, expectedNames;
    for (const ZipEntry& entry : *entries) names.push_back(entry.name);
    for (const ExpectedEntry& expected : kExpectedEntries) expectedNames.push_back(expected.name);
    // Sorting both lists makes archive order irrelevant, while a missing, extra or duplicated
    // entry still makes them differ.
    std::sort(names.begin(), names.end());
    std::sort(expectedNames.begin(), expectedNames.end());
    EXPECT_EQ(names, expectedNames);

    for (const ExpectedEntry& expected : kExpectedEntries) {
        SCOPED_TRACE(expected.name);
        const auto entry = std::find_if(entries->begin(), entries->end(),
                                        [&](const ZipEntry& e) { return e.name == expected.name; });
        // The comparison of names has already failed for a missing entry, so the loop moves on to
        // check the others.
        if (entry == entries->end()) continue;
        const auto source = ArtefactPath(expected.sourceVariable);
        // ArtefactPath has recorded the failure itself.
        if (!source) continue;
        const auto bytes = ReadWholeFile(*source);
        ASSERT_TRUE(bytes) << "cannot read " << *source;
        // Without this, an empty source file and an empty entry would match.
        EXPECT_GT(bytes->size(), 0u);
        EXPECT_EQ(entry->uncompressedSize, bytes->size());
        EXPECT_EQ(entry->crc32, Crc32(*bytes)) << "the entry differs from " << *source;
    }
}

// Looks at the licence file itself; the size and CRC-32 comparison above links it to the copy in
// the zip. Three separate phrases are sought, so line wrapping elsewhere in the text does not
// matter.
TEST(ReleaseZip, LicenceIsMitForTheAuthors) {
    const auto licencePath = ArtefactPath("KVZ_LICENCE");
    ASSERT_TRUE(licencePath);
    const auto licence = ReadWholeFile(*licencePath);
    ASSERT_TRUE(licence);
    EXPECT_NE(licence->find("MIT License"), std::string::npos);
    EXPECT_NE(licence->find("The KVZBase64Plugin authors"), std::string::npos);
    EXPECT_NE(licence->find("Permission is hereby granted, free of charge"), std::string::npos);
}

}  // namespace
}  // namespace kvz::package_checks
