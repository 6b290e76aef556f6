// Loading, the one-current-Host rule, the resolver and its faults.
#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"
#include "standin/platform.h"

namespace standin::testing {
namespace {

// Loads the fake plug-in into a Host and checks which Host is current, what registration records
// and how the resolver answers. LoadFake hands back a unique_ptr, so a reset() or the end of a
// scope decides when a Host stops being current, and tests that load twice depend on that order.
// Resolver tests reach entry points through the static Host::Resolver(), which serves whichever
// Host is current, then read the Host's own counters. Faults come either from Options, to act
// during registration, or from calls on the loaded Host.
TEST(Loading, MissingFileOrExportIsAnErrorAndLeavesNoHostCurrent) {
    struct Case {
        const char* path;
        const char* reason;
    };
    // The two paths fail at different stages: the first file cannot be opened, while the second is
    // a library without the REALPluginMain export. The error text has to name what was missing in
    // each case.
    for (const Case& c : {Case{"/nonexistent/plugin.so", "plugin.so"}, Case{NO_MAIN_PLUGIN_PATH, "REALPluginMain"}}) {
        std::string error;
        EXPECT_EQ(Host::Load(c.path, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(Host::Current(), nullptr);
    }
}

TEST(Loading, OnlyOneHostIsCurrentAndTheNextLoadRegistersAfresh) {
    auto first = LoadFake();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Host::Current(), first.get());

    std::string error;
    // A load while another Host is current is refused with an error, and the first Host stays
    // current and usable.
    EXPECT_EQ(Host::Load(FAKE_PLUGIN_PATH, &error), nullptr);
    EXPECT_NE(error.find("current"), std::string::npos) << error;
    EXPECT_EQ(Host::Current(), first.get());

    // The first Host has to go before the next load, which would otherwise be refused like the one
    // above.
    first.reset();
    EXPECT_EQ(Host::Current(), nullptr);
    auto second = LoadFake();
    ASSERT_NE(second, nullptr);
    // One class and three global methods, not two and six: the record belongs to a Host and starts
    // empty with each load.
    EXPECT_EQ(second->Registered().classes.size(), 1u);
    EXPECT_EQ(second->Registered().globalMethods.size(), 3u);
    EXPECT_TRUE(second->Problems().empty()) << second->Problems().front();
}

TEST(Loading, PrivateCopyGivesAFreshImage) {
    auto host = LoadFake(FreshImage());
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->ImageWasResident());
    // The fake plug-in has no cache: one lookup per registration call.
    EXPECT_EQ(host->LookupCount("PluginRegisterClass"), 1);
    // Still 1 although three global methods are registered, because REALPluginMain looks the
    // function up once, before its loop.
    EXPECT_EQ(host->LookupCount("PluginRegisterMethod"), 1);
}

TEST(Loading, AResidentImageRegistersAgainWithTheSameHostWords) {
    // Holding a reference of our own keeps the image resident between Hosts.
    void* keep = standin::platform::OpenLibrary(FAKE_PLUGIN_PATH, nullptr, nullptr);
    ASSERT_NE(keep, nullptr);
    // The words are copied out because the first Host and its records are gone when the block
    // ends.
    std::vector<uintptr_t> firstWords;
    {
        auto first = LoadFake();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->ImageWasResident());
        for (const EventRecord& event : first->Registered().classes.at(0).events) firstWords.push_back(event.hostWord);
    }
    auto second = LoadFake();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->ImageWasResident());
    ASSERT_EQ(second->Registered().classes.size(), 1u);
    std::vector<uintptr_t> secondWords;
    for (const EventRecord& event : second->Registered().classes[0].events) secondWords.push_back(event.hostWord);
    // The resident image keeps its static tables between Hosts, so the second registration meets
    // tables that already hold words from the first and must arrive at equal ones.
    EXPECT_EQ(secondWords, firstWords);
    EXPECT_TRUE(second->Problems().empty()) << second->Problems().front();
    second.reset();
    standin::platform::CloseLibrary(keep);
}

TEST(Resolver, CountsEveryLookupAndAnswersNullForFaultsAndUnknownNames) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    HostResolver resolve = Host::Resolver();
    // Registration has already made lookups of its own, so the total is compared with this
    // starting point.
    const std::size_t before = host->Lookups().size();

    host->FailLookups("REALBuildString", 2);
    EXPECT_EQ(resolve("REALBuildString"), nullptr);
    EXPECT_EQ(resolve("REALBuildString"), nullptr);
    void* build = resolve("REALBuildString");
    EXPECT_NE(build, nullptr);
    EXPECT_EQ(resolve("REALBuildString"), build);  // the same trampoline every time
    EXPECT_EQ(resolve("NoSuchEntryPoint"), nullptr);

    EXPECT_EQ(host->LookupCount("REALBuildString"), 4);
    EXPECT_EQ(host->LookupCount("NoSuchEntryPoint"), 1);
    // Failed and unknown lookups are recorded too: two nulls, two answers and one unknown name
    // make five, four of them for REALBuildString.
    ASSERT_EQ(host->Lookups().size(), before + 5);
    EXPECT_EQ(host->Lookups().back(), "NoSuchEntryPoint");
}

TEST(Resolver, FaultsGivenAtLoadApplyToRegistration) {
    Options options;
    // Registration runs inside Host::Load, before a caller has a Host to call FailLookups on, so
    // this fault has to travel in the options. The plug-in skips the class when its lookup gives
    // null, and the load still succeeds.
    options.nullLookups["PluginRegisterClass"] = 1;
    auto host = LoadFake(options);
    ASSERT_NE(host, nullptr);
    EXPECT_TRUE(host->Registered().classes.empty());
    EXPECT_EQ(host->Registered().globalMethods.size(), 3u);
    EXPECT_EQ(host->LookupCount("PluginRegisterClass"), 1);
}

TEST(Resolver, TrampolinesKeptAcrossHostsServeTheCurrentOneOrNone) {
    REALBuildStringFunction build = nullptr;
    {
        auto host = LoadFake();
        ASSERT_NE(host, nullptr);
        build = reinterpret_cast<REALBuildStringFunction>(Host::Resolver()("REALBuildString"));
        ASSERT_NE(build, nullptr);
    }
    // With no Host current, the kept pointer can still be called and answers null, as does the
    // resolver itself.
    EXPECT_EQ(build("abc", 3), nullptr);
    EXPECT_EQ(Host::Resolver()("REALBuildString"), nullptr);

    auto next = LoadFake();
    ASSERT_NE(next, nullptr);
    // The pointer obtained under the old Host now builds a string that belongs to the new one,
    // which therefore has to release it.
    HostString s = build("abc", 3);
    EXPECT_TRUE(next->IsLiveString(s));
    EXPECT_EQ(next->ReadString(s), "abc");
    next->ReleaseString(s);
}

TEST(Faults, BuildStringFailsForTheNextCallsOrUntilReset) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    HostString input = host->MakeString("abc");
    // EchoFake makes one REALBuildString call each time and returns null when that call does, so
    // its result shows whether the fault was applied.
    auto echo = [&] { return host->CallGlobalDecode(input, "EchoFake"); };

    host->FailBuildStrings(2);
    EXPECT_EQ(echo(), nullptr);
    EXPECT_EQ(echo(), nullptr);
    HostString third = echo();
    EXPECT_EQ(host->ReadString(third), "abc");
    host->ReleaseString(third);

    host->FailBuildStrings(kAlways);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(echo(), nullptr);
    host->ResetFaults();
    HostString after = echo();
    EXPECT_NE(after, nullptr);
    host->ReleaseStrings({after, input});

    // Calls are 2 failed + 1 good + 5 failed + 1 good = 9, with 2 + 5 = 7 failures. The input from
    // MakeString is not among them.
    EXPECT_EQ(host->BuildStringCalls(), 9);
    EXPECT_EQ(host->FailedBuildStrings(), 7);
    EXPECT_EQ(host->LiveStrings(), 0u);
}

TEST(Yield, EveryTurnIsCountedAndRunsTheCallback) {
    auto host = LoadFake();
    ASSERT_NE(host, nullptr);
    int seen = 0;
    host->SetYieldCallback([&] { ++seen; });
    auto yield = reinterpret_cast<REALYieldToRBFunction>(Host::Resolver()("REALYieldToRB"));
    ASSERT_NE(yield, nullptr);
    yield();
    yield();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(host->YieldTurns(), 2);
}

}  // namespace
}  // namespace standin::testing
