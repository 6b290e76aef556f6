// The scratch allocator the plug-in ships with (host/scratch_posix.cpp or
// scratch_win32.cpp, linked into this program as into the plug-in), at the
// sizes where the POSIX one changes from calloc to mapped memory: one below,
// at and one above kMappedScratchSize. A buffer taken one way and given back
// the other crashes (free of a mapping), leaks (a failed munmap) or leaves
// the mapping behind; each is seen here, natively and under wine. Then the
// plug-in itself, decoding texts whose scratch has those sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codec/sizes.h"
#include "host/scratch.h"
#include "tests/support/plugin_fixture.h"

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace binding_testing {
namespace {

using namespace plugin_testing;
using kvz::host::kMappedScratchSize;

const size_t kSizes[] = {1, kMappedScratchSize - 1, kMappedScratchSize, kMappedScratchSize + 1,
                         3 * kMappedScratchSize + 5};

#ifndef _WIN32
// Whether the page holding `address` is mapped: mincore answers ENOMEM for
// an address outside every mapping (and, unlike a read, does not fault).
bool Mapped(const void* address) {
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto page = reinterpret_cast<uintptr_t>(address) & ~(pageSize - 1);
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(page), 1, &resident) == 0;
}
#endif

TEST(Scratch, ZeroFilledWritableAndGivenBackAtTheMappedThreshold) {
    for (const size_t size : kSizes) {
        SCOPED_TRACE(size);
        auto* bytes = static_cast<unsigned char*>(kvz::host::AllocateScratch(size));
        ASSERT_NE(bytes, nullptr);
        EXPECT_TRUE(std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; }));
        std::memset(bytes, 0xA5, size);
#ifndef _WIN32
        const bool mapped = size >= kMappedScratchSize;
        if (mapped) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % kMappedScratchSize, 0u) << "a mapped buffer starts on a huge page";
        }
#endif
        kvz::host::ReleaseScratch(bytes, size);
#ifndef _WIN32
        if (mapped) {
            EXPECT_FALSE(Mapped(bytes)) << "the first page is still mapped";
            EXPECT_FALSE(Mapped(bytes + size - 1)) << "the last page is still mapped";
        }
#endif
    }
    kvz::host::ReleaseScratch(nullptr, kMappedScratchSize);  // nothing to give back
    EXPECT_EQ(kvz::host::AllocateScratch(0), nullptr);
}

using ScratchOfThePlugin = PluginTest;

// DecodeBase64KVZ takes the text's size plus kDecodeSlack bytes of scratch:
// texts of "YWJj" ("abc") groups, a few line breaks making up the length.
TEST_F(ScratchOfThePlugin, DecodesTextsWhoseScratchIsAroundTheMappedThreshold) {
    for (const size_t size : {kMappedScratchSize - 1, kMappedScratchSize, kMappedScratchSize + 1}) {
        const size_t length = size - static_cast<size_t>(kvz::kDecodeSlack);
        ASSERT_EQ(kvz::DecodeBufferSize(static_cast<int64_t>(length)), static_cast<int64_t>(size));
        SCOPED_TRACE(length);
        std::string text, bytes;
        for (size_t k = 0; k < length / 4; ++k) {
            text += "YWJj";
            bytes += "abc";
        }
        text.append(length % 4, '\n');
        HostString s = Input(text);
        EXPECT_EQ(Take(host_->CallGlobalDecode(s)), bytes);
        HostObject object = host_->NewObject();
        EXPECT_EQ(Take(host_->CallClassDecode(object, s)), bytes);
    }
}

}  // namespace
}  // namespace binding_testing
