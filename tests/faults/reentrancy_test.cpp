// Host code running inside a run: handlers and turns of the host's loop that
// switch Yield on and off, calls on the same object from inside a turn of
// the loop, and Close, before, between and during runs. A run keeps its
// state to itself, reads Yield afresh at every checkpoint, and an object
// stays usable whatever was called on it.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "tests/support/plugin_fixture.h"

namespace faults {
using namespace plugin_testing;
using harness::TestBytes;
namespace {

using Reentrancy = PluginTest;

// Four checkpoints either way: encoded (0, 3, 6, 9 * 4096) and decoded
// (text of 4 * 4096 + a few characters, no line breaks).
const std::string kBytes = TestBytes(9 * 4096 + 2);
const std::string kText = reference::Encode(TestBytes(3 * 4096 + 30), 0, {});

struct ToggleCase {
    const char* name;
    bool encode;
    bool yieldAtStart;
    // Run inside the Working handler at call k, and inside a turn of the loop.
    void (*duringWorking)(reference::Observer&, int k);
    void (*duringYield)(reference::Observer&);
};
void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

const ToggleCase kToggles[] = {
    {"EncodeOnAtSecondWorking", true, false, [](reference::Observer& o, int k) { if (k == 1) o.yieldFlag = true; }, nullptr},
    {"DecodeOnAtSecondWorking", false, false, [](reference::Observer& o, int k) { if (k == 1) o.yieldFlag = true; }, nullptr},
    {"EncodeOffInsideTheFirstTurn", true, true, nullptr, [](reference::Observer& o) { o.yieldFlag = false; }},
    {"DecodeOffInsideTheFirstTurn", false, true, nullptr, [](reference::Observer& o) { o.yieldFlag = false; }},
    {"EncodeFlippedAtEveryWorking", true, true, [](reference::Observer& o, int) { o.yieldFlag = !o.yieldFlag; }, nullptr},
    {"DecodeFlippedAtEveryWorking", false, false, [](reference::Observer& o, int) { o.yieldFlag = !o.yieldFlag; }, nullptr},
};

class YieldSwitchedDuringARun : public PluginTest, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(YieldSwitchedDuringARun, TakesEffectAtTheNextCheckpoint) {
    const ToggleCase& c = GetParam();
    Watched& w = NewWatched();
    HostString s = Input(c.encode ? kBytes : kText);

    reference::Observer expected = SameHandlers(w);
    expected.yieldFlag = c.yieldAtStart;
    if (c.duringWorking) expected.duringWorking = c.duringWorking;
    if (c.duringYield) expected.duringYield = c.duringYield;
    const reference::ObservedResult want =
        c.encode ? reference::EncodeObserved(kBytes, 64, {}, expected) : reference::DecodeObserved(kText, expected);

    // The same changes, made to the object's Yield as a host program would.
    w.observer.yieldFlag = c.yieldAtStart;
    SyncYield(w);
    if (c.duringWorking)
        w.observer.duringWorking = [this, &w, f = c.duringWorking](reference::Observer& o, int k) {
            f(o, k);
            SyncYield(w, 0x80);
        };
    if (c.duringYield)
        w.observer.duringYield = [this, &w, f = c.duringYield](reference::Observer& o) {
            f(o);
            SyncYield(w, 0x80);
        };

    HostString result = c.encode ? host_->CallClassEncode(w.object, s, 64, nullptr) : host_->CallClassDecode(w.object, s);
    EXPECT_EQ(Take(result), want.output);
    EXPECT_EQ(w.observer.events(), expected.events());
    EXPECT_GE(expected.workingCalls(), 4);
}

INSTANTIATE_TEST_SUITE_P(Toggles, YieldSwitchedDuringARun, ::testing::ValuesIn(kToggles),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside the first turn of the loop the host program calls the same object
// again, and a global method: the nested run reports through the same
// handlers, in between the outer run's events, and both results are right.
TEST_F(Reentrancy, NestedCallsOnTheSameObjectInsideAYield) {
    Watched& w = NewWatched();
    w.observer.yieldFlag = true;
    SyncYield(w);
    const std::string nestedBytes = TestBytes(3 * 4096 + 1);  // two checkpoints of its own
    HostString outer = Input(kText);
    HostString inner = Input(nestedBytes);
    HostString lineBreak = Input("\n");

    reference::Observer expected = SameHandlers(w);
    expected.yieldFlag = true;
    bool nestedExpected = false;
    expected.duringYield = [&](reference::Observer& o) {
        if (nestedExpected) return;
        nestedExpected = true;
        reference::EncodeObserved(nestedBytes, 76, "\n", o);
    };
    const reference::ObservedResult want = reference::DecodeObserved(kText, expected);

    bool nested = false;
    std::optional<std::string> nestedResult, nestedGlobal;
    w.observer.duringYield = [&](reference::Observer&) {
        if (nested) return;
        nested = true;
        nestedResult = Take(host_->CallClassEncode(w.object, inner, 76, lineBreak));
        nestedGlobal = Take(host_->CallGlobalDecode(outer));
    };

    EXPECT_EQ(Take(host_->CallClassDecode(w.object, outer)), want.output);
    EXPECT_EQ(w.observer.events(), expected.events());
    EXPECT_EQ(nestedResult, reference::Encode(nestedBytes, 76, "\n"));
    EXPECT_EQ(nestedGlobal, want.output);
}

// A Working handler that stops the run it is in, after a nested run inside
// a turn of the loop went to its end: only the outer run is stopped.
TEST_F(Reentrancy, StoppingTheOuterRunLeavesTheNestedResult) {
    Watched& w = NewWatched();
    w.observer.yieldFlag = true;
    SyncYield(w);
    HostString outer = Input(kBytes);
    HostString inner = Input("bmVzdGVk");

    bool nested = false;
    std::optional<std::string> nestedResult;
    w.observer.duringYield = [&](reference::Observer&) {
        if (nested) return;
        nested = true;
        nestedResult = Take(host_->CallClassDecode(w.object, inner));
    };
    // Working calls: outer 0, nested 1; outer 2 stops.
    w.observer.cancelAtWorkingCall = 2;

    EXPECT_EQ(Take(host_->CallClassEncode(w.object, outer, 0, nullptr)), std::nullopt);
    EXPECT_EQ(nestedResult, "nested");
    using E = reference::Event;
    const double second = 3.0 * 4096 / static_cast<double>(kBytes.size());
    EXPECT_EQ(w.observer.events(),
              (std::vector<E>{E::Start(), E::Yield(), E::Start(), E::Yield(), E::Working(0.0), E::Finished(false),
                              E::Working(0.0), E::Yield(), E::Working(second), E::Finished(true)}));
}

// Close does nothing: before, between and inside runs, and many times over.
TEST_F(Reentrancy, CloseLeavesTheObjectUsable) {
    Watched& w = NewWatched();
    HostString s = Input(kBytes);
    HostString text = Input(kText);
    w.observer.duringWorking = [&](reference::Observer&, int) { EXPECT_TRUE(host_->CallClassClose(w.object)); };

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(host_->CallClassClose(w.object));
        EXPECT_TRUE(host_->CallClassClose(w.object));
        reference::Observer expected = SameHandlers(w);
        const reference::ObservedResult want = reference::EncodeObserved(kBytes, 76, {}, expected);
        w.observer.ClearRecord();
        EXPECT_EQ(Take(host_->CallClassEncode(w.object, s, 76, nullptr)), want.output);
        EXPECT_EQ(w.observer.events(), expected.events());

        EXPECT_TRUE(host_->CallClassClose(w.object));
        reference::Observer expectedDecode = SameHandlers(w);
        reference::DecodeObserved(kText, expectedDecode);
        w.observer.ClearRecord();
        EXPECT_EQ(Take(host_->CallClassDecode(w.object, text)), reference::Decode(kText));
        EXPECT_EQ(w.observer.events(), expectedDecode.events());
    }
    EXPECT_EQ(Take(host_->CallGlobalDecode(text)), reference::Decode(kText));
}

}  // namespace
}  // namespace faults
