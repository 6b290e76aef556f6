// A host entry point answered null: the call that needed it is skipped, its
// result counts as nil or 0, and the plug-in asks again on the next use
// instead of remembering the null (once answered, it is remembered).
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/faults/plugin_fixture.h"

namespace faults {
namespace {

using MissingEntryPoint = PluginTest;

// Two checkpoints when encoded: at 0 and at 3 * 4096.
const std::string kTwoCheckpoints = CountingBytes(3 * 4096 + 1);

// The global encoder and decoder share one remembered REALBuildString: the null costs one encode,
// the next encode finds the entry point, and the decode after it adds no lookup.
TEST_F(MissingEntryPoint, BuildStringMissingGivesNilThenIsLookedUpAgain) {
    HostString s = Input("any bytes");
    // Nothing has asked for the name yet, so the failure armed below is sure to hit the first
    // lookup. Had it been found earlier, the remembered pointer would bypass the failure.
    ASSERT_EQ(host_->LookupCount("REALBuildString"), 0);
    host_->FailLookups("REALBuildString", 1);

    EXPECT_EQ(Take(host_->CallGlobalEncode(s, 0, nullptr)), std::nullopt);
    EXPECT_EQ(host_->LookupCount("REALBuildString"), 1);
    EXPECT_EQ(host_->BuildStringCalls(), 0);
    // The one live string is the input `s`; the failed call left none behind.
    EXPECT_EQ(host_->LiveStrings(), 1u);

    EXPECT_EQ(Take(host_->CallGlobalEncode(s, 0, nullptr)), "YW55IGJ5dGVz");
    EXPECT_EQ(host_->LookupCount("REALBuildString"), 2);
    EXPECT_EQ(Take(host_->CallGlobalDecode(Input("YW55"))), "any");
    EXPECT_EQ(host_->LookupCount("REALBuildString"), 2) << "a found entry point is remembered";
}

TEST_F(MissingEntryPoint, SetStringEncodingMissingLeavesTheResultUntagged) {
    HostString s = Input("YW55IGJ5dGVz");
    host_->FailLookups("REALSetStringEncoding", 1);

    // Kept out of Take, which checks for the tag 0 that this string lacks, so it is read and
    // released by hand.
    HostString untagged = host_->CallGlobalDecode(s);
    ASSERT_NE(untagged, nullptr) << "the string is still returned";
    EXPECT_EQ(host_->StringEncoding(untagged), std::nullopt);
    EXPECT_EQ(host_->ReadString(untagged), "any bytes");
    host_->ReleaseString(untagged);
    EXPECT_EQ(host_->LookupCount("REALSetStringEncoding"), 1);

    EXPECT_EQ(Take(host_->CallGlobalDecode(s)), "any bytes");  // Take checks the tag 0
    EXPECT_EQ(host_->LookupCount("REALSetStringEncoding"), 2);
}

// The run has two checkpoints. At the first the lookup gives null and no turn is taken; at the
// second it succeeds, which makes two lookups but one turn. The second run takes both turns
// through the remembered pointer: 1 + 2 = 3 turns, still two lookups.
TEST_F(MissingEntryPoint, YieldMissingSkipsThatTurnOnly) {
    Watched& w = NewWatched();
    w.observer.yieldFlag = true;
    SyncYield(w);
    HostString s = Input(kTwoCheckpoints);
    host_->FailLookups("REALYieldToRB", 1);

    reference::Observer expected = SameHandlers(w);
    expected.yieldFlag = true;
    // The reference knows nothing of the failed lookup and records both turns, so the first is
    // removed by hand below.
    const reference::ObservedResult want = reference::EncodeObserved(kTwoCheckpoints, 76, {}, expected);
    std::vector<reference::Event> withoutFirstTurn = expected.events();
    ASSERT_EQ(withoutFirstTurn.at(1), reference::Event::Yield());
    // Only the Yield goes. The Working report of the same checkpoint stays, because a skipped turn
    // must not skip the report.
    withoutFirstTurn.erase(withoutFirstTurn.begin() + 1);

    EXPECT_EQ(Take(host_->CallClassEncode(w.object, s, 76, nullptr)), want.output);
    EXPECT_EQ(w.observer.events(), withoutFirstTurn);
    EXPECT_EQ(host_->YieldTurns(), 1);
    EXPECT_EQ(host_->LookupCount("REALYieldToRB"), 2);

    w.observer.ClearRecord();
    EXPECT_EQ(Take(host_->CallClassEncode(w.object, s, 76, nullptr)), want.output);
    EXPECT_EQ(w.observer.events(), expected.events());
    EXPECT_EQ(host_->YieldTurns(), 3);
    EXPECT_EQ(host_->LookupCount("REALYieldToRB"), 2);
}

TEST_F(MissingEntryPoint, EventInstanceMissingLeavesThatEventUnbound) {
    // Must be armed before NewWatched, since the events are bound while the object is constructed.
    host_->FailLookups("GetEventInstance", 1);
    // The constructor asks for Start first: that one comes back null.
    Watched& w = NewWatched();
    // Start's lookup gets null, the next event's succeeds, and later ones reuse that pointer.
    EXPECT_EQ(host_->LookupCount("GetEventInstance"), 2);
    const std::string text = "Zm9vYmFy";
    HostString s = Input(text);

    reference::Observer expected = SameHandlers(w);
    expected.hasStart = false;
    // Run only for the events it records in `expected`; the output is checked against the literal
    // below.
    reference::DecodeObserved(text, expected);
    EXPECT_EQ(Take(host_->CallClassDecode(w.object, s)), "foobar");
    // Start stays silent although the entry point has been found by now: a run does not retry a
    // binding missed at construction.
    EXPECT_EQ(w.observer.events(), expected.events());

    Watched& later = NewWatched();
    EXPECT_EQ(host_->LookupCount("GetEventInstance"), 2);
    reference::Observer all = SameHandlers(later);
    reference::DecodeObserved(text, all);
    EXPECT_EQ(Take(host_->CallClassDecode(later.object, s)), "foobar");
    EXPECT_EQ(later.observer.events(), all.events());
}

// Registration with one of its entry points answered null at load.
struct RegistrationCase {
    // Also serves as the test's name suffix, so it may hold only characters valid in a gtest name.
    const char* missing;
    int classes;
    // In order of registration, as the whole list is compared.
    std::vector<std::string> globalMethods;
    int versions;
    int lookups;  // of the missing name during registration
};
void PrintTo(const RegistrationCase& c, std::ostream* os) { *os << c.missing; }

class MissingAtRegistration : public PluginTest, public ::testing::WithParamInterface<RegistrationCase> {
protected:
    // Registration happens during Load, so the null has to be in the options beforehand;
    // FailLookups on a loaded host would come too late. The value 1 makes only the first lookup
    // fail.
    void SetUp() override {
        standin::Options options;
        options.nullLookups[GetParam().missing] = 1;
        Load(KVZ_PLUGIN_PATH, options);
    }
};

TEST_P(MissingAtRegistration, SkipsThatStepAndRegistersTheRest) {
    const RegistrationCase& c = GetParam();
    const standin::Registration& r = host_->Registered();
    EXPECT_EQ(static_cast<int>(r.classes.size()), c.classes);
    EXPECT_EQ(static_cast<int>(r.pluginVersions.size()), c.versions);
    std::vector<std::string> names;
    for (const standin::MethodRecord& m : r.globalMethods) names.push_back(m.name);
    EXPECT_EQ(names, c.globalMethods);
    EXPECT_EQ(host_->LookupCount(c.missing), c.lookups);

    // What was registered works.
    HostString s = Input("aGk=");
    if (host_->FindGlobalMethod("DecodeBase64KVZ") != nullptr) {
        EXPECT_EQ(Take(host_->CallGlobalDecode(s)), "hi");
    }
    // Without a registered class there is no object to create, as in the PluginRegisterClass case.
    if (c.classes == 1) {
        Watched& w = NewWatched();
        EXPECT_EQ(Take(host_->CallClassDecode(w.object, s)), "hi");
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, MissingAtRegistration,
    ::testing::Values(RegistrationCase{"RegisterPluginVersion", 1, {"EncodeBase64KVZ", "DecodeBase64KVZ"}, 0, 1},
                      RegistrationCase{"PluginRegisterClass", 0, {"EncodeBase64KVZ", "DecodeBase64KVZ"}, 1, 1},
                      // Asked again for the second method, which then registers.
                      RegistrationCase{"PluginRegisterMethod", 1, {"DecodeBase64KVZ"}, 1, 2}),
    [](const auto& info) { return std::string(info.param.missing); });

}  // namespace
}  // namespace faults
