// Working answering true at each checkpoint of a run in turn: the record is
// start, the checkpoints up to that one, finished(true), and nothing after;
// the result is nil; and the object works normally on the next call. Run
// with Yield on and off, and with host booleans that carry stray high bits
// (only the low byte counts).
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "tests/support/plugin_fixture.h"

namespace faults {
using namespace plugin_testing;
using harness::TestBytes;
namespace {

struct StopCase {
    const char* name;
    bool encode;
    std::string input;
    int32_t breakPosition;
    bool yield;
    int32_t stopAnswer;
    int32_t goOnAnswer;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const std::string kText = reference::Encode(TestBytes(3 * 4096 + 100), 0, {});
const std::string kLines = reference::Encode(TestBytes(9 * 4096), 76, "\r\n");

const StopCase kCases[] = {
    // Checkpoints at 0, 3 * 4096, 6 * 4096 and 9 * 4096.
    {"Encode", true, TestBytes(9 * 4096 + 5), 76, false, 1, 0},
    {"EncodeYielding", true, TestBytes(9 * 4096 + 5), 76, true, 1, 0},
    {"EncodeHighBitAnswers", true, TestBytes(9 * 4096 + 5), 0, true, 0x7FFFFF01, static_cast<int32_t>(0xFFFFFF00u)},
    // Every multiple of 4096 of unbroken text.
    {"Decode", false, kText, 0, false, 1, 0},
    {"DecodeYielding", false, kText, 0, true, 0xFF, 0x100},
    // CR LF lines: only the multiples of 4096 where a group begins.
    {"DecodeLines", false, kLines, 0, true, 1, 0},
};

class StopAtEachCheckpoint : public PluginTest, public ::testing::WithParamInterface<StopCase> {
protected:
    reference::ObservedResult ReferenceRun(reference::Observer& o) const {
        const StopCase& c = GetParam();
        return c.encode ? reference::EncodeObserved(c.input, c.breakPosition, "\r\n", o)
                        : reference::DecodeObserved(c.input, o);
    }
};

TEST_P(StopAtEachCheckpoint, GivesTheExactRecordAndNil) {
    const StopCase& c = GetParam();
    Watched& w = NewWatched();
    w.stopAnswer = c.stopAnswer;
    w.goOnAnswer = c.goOnAnswer;
    w.observer.yieldFlag = c.yield;
    SyncYield(w, 0x40);
    HostString s = Input(c.input);
    HostString breakString = Input("\r\n");

    reference::Observer complete = SameHandlers(w);
    complete.yieldFlag = c.yield;
    const reference::ObservedResult full = ReferenceRun(complete);
    const int checkpoints = complete.workingCalls();
    ASSERT_GE(checkpoints, 3) << "the input is too short to stop in the middle";

    for (int stop = 0; stop <= checkpoints; ++stop) {
        SCOPED_TRACE("stop at working call " + std::to_string(stop));
        reference::Observer expected = SameHandlers(w);
        expected.yieldFlag = c.yield;
        expected.cancelAtWorkingCall = stop;
        const reference::ObservedResult want = ReferenceRun(expected);
        ASSERT_EQ(want.canceled, stop < checkpoints);

        w.observer.ClearRecord();
        w.observer.cancelAtWorkingCall = stop;
        const int turnsBefore = host_->YieldTurns();
        HostString result = c.encode ? host_->CallClassEncode(w.object, s, c.breakPosition, breakString)
                                     : host_->CallClassDecode(w.object, s);
        EXPECT_EQ(w.observer.events(), expected.events());
        EXPECT_EQ(host_->YieldTurns() - turnsBefore, c.yield ? stop + (want.canceled ? 1 : 0) : 0);
        if (want.canceled) {
            EXPECT_EQ(Take(result), std::nullopt);
        } else {
            EXPECT_EQ(Take(result), full.output);
        }
        EXPECT_EQ(host_->LiveStrings(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, StopAtEachCheckpoint, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
