// Host string records: their layout, guarded placement, the live count and
// the checks made on release.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstring>
#include <string>

#include "fake_host.h"

namespace standin::testing {
namespace {

// Checks the records that hold host strings: their layout, their placement in memory and what is
// reported on release. The StringRecords tests run once with ordinary and once with guarded
// placement, as the fixture passes its bool parameter to the Host in Options. A guarded text ends
// exactly at a page boundary, which is why the system's page size is needed. Strings made by the
// Host and copies built by the plug-in both count as live until they are released.
std::size_t PageSize() {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
#else
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

class StringRecords : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Options options;
        options.guardedStrings = GetParam();
        host = LoadFake(options);
        ASSERT_NE(host, nullptr);
    }
    std::unique_ptr<Host> host;
};

TEST_P(StringRecords, AreLaidOutAsTheAbiSays) {
    const std::size_t page = PageSize();
    // The lengths run from empty to one byte more than a page, so a text that needs a further page
    // is covered. The explicit 5 keeps the text that starts with a NUL, which would otherwise end
    // at its first byte.
    for (const std::string& text : {std::string(), std::string("a"), std::string("abc"),
                                    std::string("\0\xff\x80 x", 5), std::string(page, 'p'),
                                    std::string(page + 1, 'q')}) {
        // Made from the bytes, and made first with the bytes written in after.
        for (const bool writable : {false, true}) {
            SCOPED_TRACE(writable ? "written in place" : "copied");
            unsigned char* bytes = nullptr;
            HostString s = writable ? host->MakeWritableString(text.size(), &bytes) : host->MakeString(text);
            ASSERT_NE(s, nullptr);
            if (writable) {
                ASSERT_EQ(bytes, s->data + 1);
                // Writing through the pointer from MakeWritableString is allowed: the release
                // below must not report it as an overwritten text.
                std::memcpy(bytes, text.data(), text.size());
            }
            EXPECT_EQ(s->references, 1);
            ASSERT_EQ(s->length, static_cast<int32_t>(text.size()));
            EXPECT_EQ(s->data[0], kStringPrefixByte);
            EXPECT_EQ(std::memcmp(s->data + 1, text.data(), text.size()), 0);
            // The address just past the text; data[0] is the prefix byte, so for "abc" this is
            // data + 4.
            const uintptr_t end = reinterpret_cast<uintptr_t>(s->data + 1 + text.size());
            if (GetParam()) {
                EXPECT_EQ(end % page, 0u) << "a guarded text ends at a page boundary";
            } else {
                EXPECT_EQ(s->data[1 + text.size()], 0) << "an unguarded text is NUL-terminated";
            }
            EXPECT_EQ(host->ReadString(s), text);
            host->ReleaseString(s);
        }
    }
    EXPECT_EQ(host->LiveStrings(), 0u);
    EXPECT_TRUE(host->Problems().empty()) << host->Problems().front();
}

TEST_P(StringRecords, NilIsNoneAndIsNotCounted) {
    // A nil string is a null pointer, unlike the empty string, which has a record and counts as
    // live.
    EXPECT_EQ(host->MakeString(std::nullopt), nullptr);
    EXPECT_EQ(host->ReadString(nullptr), std::nullopt);
    host->ReleaseString(nullptr);
    EXPECT_EQ(host->LiveStrings(), 0u);
    EXPECT_TRUE(host->Problems().empty());
}

TEST_P(StringRecords, LiveCountFollowsMakeAndReleaseAndDoubleReleaseIsReported) {
    HostString a = host->MakeString("a");
    HostString b = host->MakeString("b");
    HostString copy = host->CallGlobalDecode(a, "EchoFake");
    EXPECT_EQ(host->LiveStrings(), 3u);
    EXPECT_EQ(host->StringEncoding(copy), 0x08000100u);
    // MakeString leaves the encoding unset, while the copy received its tag from the plug-in.
    EXPECT_EQ(host->StringEncoding(a), std::nullopt);
    host->ReleaseStrings({a, copy});
    EXPECT_EQ(host->LiveStrings(), 1u);
    EXPECT_FALSE(host->IsLiveString(a));
    EXPECT_TRUE(host->Problems().empty());

    // The handle is already released, so the count stays at 1 for b and the call is reported as a
    // problem.
    host->ReleaseString(a);
    EXPECT_EQ(host->LiveStrings(), 1u);
    ASSERT_EQ(host->Problems().size(), 1u);
    EXPECT_NE(host->Problems()[0].find("released twice"), std::string::npos);
    host->ReleaseString(b);
}

TEST_P(StringRecords, ABorrowedStringWrittenByThePluginIsReportedOnRelease) {
    HostString s = host->MakeString("text");
    // PokeText flips bit 0x20 of the first character, turning "text" into "Text"; the change is
    // found when the string is released.
    EXPECT_EQ(host->CallGlobalDecode(s, "PokeText"), nullptr);
    host->ReleaseString(s);
    ASSERT_FALSE(host->Problems().empty());
    EXPECT_NE(host->Problems()[0].find("text overwritten"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Placement, StringRecords, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Guarded" : "Heap"; });

TEST(GuardedStringsDeathTest, ReadingOneBytePastTheTextCrashes) {
    // In this style GoogleTest starts the test program again for the death check, rather than
    // running it straight in a forked child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Options options;
    options.guardedStrings = true;
    auto host = LoadFake(options);
    ASSERT_NE(host, nullptr);
    for (const char* text : {"", "abc"}) {
        HostString s = host->MakeString(text);
        ASSERT_NE(s, nullptr);
        // Reads the last byte that may be read, data[0] for "" and data[3] for "abc", to show that
        // the crash below comes from the very next one.
        volatile unsigned char last = s->data[s->length];  // the prefix byte or the last character
        (void)last;
        // The crash happens in a child process, so the string is still live here and has to be
        // released. The empty pattern accepts whatever the child prints.
        EXPECT_DEATH(host->CallGlobalDecode(s, "PeekPastEnd"), "");
        host->ReleaseString(s);
    }
}

TEST(GuardedStrings, CanBeSwitchedPerString) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    HostString heap = host->MakeString("x");
    EXPECT_EQ(host->CallGlobalDecode(heap, "PeekPastEnd"), nullptr);  // reads the NUL, no crash
    // The switch affects strings made from now on; the existing one stays where it is and can
    // still be echoed.
    host->SetGuardedStrings(true);
    EXPECT_TRUE(host->GuardedStrings());
    HostString guarded = host->CallGlobalDecode(heap, "EchoFake");  // REALBuildString places it too
    const std::size_t page = PageSize();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(guarded->data + 1 + guarded->length) % page, 0u);
    host->ReleaseStrings({heap, guarded});
}

}  // namespace
}  // namespace standin::testing
