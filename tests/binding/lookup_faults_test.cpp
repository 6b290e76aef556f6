// Host entry points the host answers null for a while: the call is skipped,
// the entry point is looked up again on the next use and works once the host
// answers; an answered lookup is remembered.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/support/plugin_fixture.h"

namespace binding_testing {
namespace {

using namespace plugin_testing;
using E = reference::Event;

// Makes the host answer null to a set number of lookups and follows, call by call, what the
// plug-in does without the entry point. Each test compares three things: the result or events of
// the call, the number of lookups made, and the behaviour once the host answers. FailLookups
// serves entry points looked up on first use, after loading; LoadAnswering serves those that
// registration needs, since these are looked up while the library loads.
class LookupFaults : public PluginTest {
protected:
    // A fresh host whose first lookups of the names given are answered null.
    void LoadAnswering(const std::map<std::string, int>& nullLookups) {
        // The null answers travel in the options because registration is over by the time Load
        // returns and FailLookups could be called.
        standin::Options options;
        options.nullLookups = nullLookups;
        Load(KVZ_PLUGIN_PATH, options);
    }
};

TEST_F(LookupFaults, ResultStringEntryPointsAreRetriedUntilTheHostAnswers) {
    for (const char* name : {"REALBuildString", "REALSetStringEncoding"}) {
        SCOPED_TRACE(name);
        // A new load for each name starts the lookup count at zero and forgets entry points found
        // in the round before.
        Load(KVZ_PLUGIN_PATH);
        host_->FailLookups(name, 2);
        HostString s = host_->MakeString("foo");
        const bool buildMissing = std::string(name) == "REALBuildString";
        for (int call = 1; call <= 4; ++call) {
            HostString result = host_->CallGlobalEncode(s, 0, nullptr);
            // Calls 1 and 2 use up the two null answers; call 3 looks up again and is answered.
            // The count therefore runs 1, 2, 3 and stays at 3 for call 4.
            const bool answered = call > 2;
            if (buildMissing && !answered) {
                EXPECT_EQ(result, nullptr) << "call " << call;
            } else {
                EXPECT_EQ(host_->ReadString(result), "Zm9v") << "call " << call;
                // A skipped REALSetStringEncoding leaves the string untagged.
                EXPECT_EQ(host_->StringEncoding(result), answered ? std::optional<uint32_t>(0) : std::nullopt)
                    << "call " << call;
            }
            host_->ReleaseString(result);
            EXPECT_EQ(host_->LookupCount(name), call < 3 ? call : 3) << "call " << call;
        }
        host_->ReleaseString(s);
        EXPECT_EQ(host_->LiveStrings(), 0u);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(host_->Problems().empty()) << host_->Problems().front();
    }
}

TEST_F(LookupFaults, AMissingYieldSkipsTheTurnButNotTheRun) {
    host_->FailLookups("REALYieldToRB", 2);
    HostObject object = host_->NewObject();
    ASSERT_TRUE(host_->SetProperty(object, "Yield", 1));
    // Four checkpoints a run. In the first run two of them get null and two yield, in the second
    // all four yield: six turns from three lookups.
    const std::string bytes = harness::TestBytes(4 * 3 * 4096);
    HostString s = host_->MakeString(bytes);
    for (int run = 1; run <= 2; ++run) {
        HostString text = host_->CallClassEncode(object, s, 0, nullptr);
        EXPECT_EQ(host_->ReadString(text), reference::Encode(bytes, 0, ""));
        host_->ReleaseString(text);
    }
    EXPECT_EQ(host_->YieldTurns(), 2 + 4) << "two checkpoints of the first run found no entry point";
    EXPECT_EQ(host_->LookupCount("REALYieldToRB"), 3);
    host_->ReleaseString(s);
}

TEST_F(LookupFaults, AMissingGetEventInstanceLeavesThatHandlerUnbound) {
    // The constructor asks for Start, Working and Finished in that order. Start meets the single
    // null answer, Working looks up again and is answered, and Finished uses the remembered entry
    // point, hence two lookups.
    host_->FailLookups("GetEventInstance", 1);
    Watched& first = NewWatched();
    const auto* data = reinterpret_cast<const Base64ClassData*>(host_->DataBlock(first.object));
    EXPECT_EQ(data->startEvent, nullptr) << "Start was asked for while the host answered null";
    EXPECT_EQ(data->workingEvent, reinterpret_cast<void*>(&WatchedWorking));
    EXPECT_EQ(data->finishedEvent, reinterpret_cast<void*>(&WatchedFinished));
    EXPECT_EQ(host_->LookupCount("GetEventInstance"), 2);

    HostString s = Input("foobar");
    EXPECT_EQ(Take(host_->CallClassEncode(first.object, s, 0, nullptr)), "Zm9vYmFy");
    // Start is still missing although the host answers by now: handlers are bound when the object
    // is made, and a run does not ask for them again.
    EXPECT_EQ(first.observer.events(), (std::vector<E>{E::Working(0.0), E::Finished(false)}));

    Watched& second = NewWatched();
    data = reinterpret_cast<const Base64ClassData*>(host_->DataBlock(second.object));
    EXPECT_EQ(data->startEvent, reinterpret_cast<void*>(&WatchedStart));
    EXPECT_EQ(host_->LookupCount("GetEventInstance"), 2) << "an answered lookup is remembered";
}

TEST_F(LookupFaults, NoGetEventInstanceAtAllGivesAnObjectWithoutHandlers) {
    // One null for each of the three events, so no handler is bound.
    host_->FailLookups("GetEventInstance", 3);
    Watched& w = NewWatched();
    HostString s = Input(harness::TestBytes(100));
    const auto global = Take(host_->CallGlobalEncode(s, 76, nullptr));
    ASSERT_NE(global, std::nullopt);
    EXPECT_EQ(Take(host_->CallClassEncode(w.object, s, 76, nullptr)), global);
    EXPECT_TRUE(w.observer.events().empty());
    // Still three after the encoding, so the run itself looked up nothing for the missing
    // handlers.
    EXPECT_EQ(host_->LookupCount("GetEventInstance"), 3);
}

TEST_F(LookupFaults, RegistrationGoesOnWithoutRegisterPluginVersion) {
    LoadAnswering({{"RegisterPluginVersion", 1}});
    EXPECT_TRUE(host_->Registered().pluginVersions.empty());
    // The version call is skipped, and the class and both global methods are registered all the
    // same.
    ASSERT_EQ(host_->Registered().classes.size(), 1u);
    EXPECT_EQ(host_->Registered().globalMethods.size(), 2u);
    HostString s = host_->MakeString("foo");
    HostString text = host_->CallGlobalEncode(s, 0, nullptr);
    EXPECT_EQ(host_->ReadString(text), "Zm9v");
    host_->ReleaseStrings({s, text});
}

TEST_F(LookupFaults, EachRegistrationCallIsAUseOfItsEntryPoint) {
    LoadAnswering({{"PluginRegisterClass", 1}});
    EXPECT_TRUE(host_->Registered().classes.empty());
    EXPECT_EQ(host_->Registered().globalMethods.size(), 2u);

    // The null answer costs the first method, EncodeBase64KVZ, its registration, and it is not
    // tried again. The second method looks up the entry point afresh and is registered, which
    // makes two lookups.
    LoadAnswering({{"PluginRegisterMethod", 1}});
    EXPECT_EQ(host_->Registered().classes.size(), 1u);
    ASSERT_EQ(host_->Registered().globalMethods.size(), 1u);
    EXPECT_EQ(host_->Registered().globalMethods[0].name, "DecodeBase64KVZ");
    EXPECT_EQ(host_->LookupCount("PluginRegisterMethod"), 2);
}

}  // namespace
}  // namespace binding_testing
