// Base64KVZ objects: Start, Working and Finished around a run, cancelling,
// the low byte of Working's answer, Yield, and a nested call from the host's
// loop. Yield switched during a run and Close are the reentrancy suite's
// (tests/faults/reentrancy_test.cpp).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/plugin_fixture.h"
#include "same_bytes.h"

namespace binding_testing {
namespace {

using namespace plugin_testing;
using harness::TestBytes;
using E = reference::Event;
using Entries = std::vector<E>;
// Drives encode and decode runs on Base64KVZ objects through the host and compares the recorded
// events, in order, with a list worked out for each case. A run stops at checkpoints: the encoder
// before every 4096th group, the decoder where a group begins at a multiple of 4096 characters. At
// a checkpoint the host's turn comes first if Yield is set, then Working with the fraction of the
// input already passed. A true answer from Working ends the run with Finished(true) and a nil
// result.
constexpr std::size_t kEncoderBytesPerCheckpoint = 3 * 4096;  // 4096 groups of three bytes

// Both helpers make the input string, call the class method and release the input again. Take
// turns a nil result into nullopt and releases a real one, so a helper call leaves the host's live
// string count where it was.
class Events : public PlacedPluginTest {
protected:
    // Position 0 with a nil break string gives text without line breaks, which is why callers
    // compare with reference::Encode(bytes, 0, "").
    std::optional<std::string> Encode(HostObject object, const std::string& bytes) {
        HostString s = host_->MakeString(bytes);
        std::optional<std::string> text = Take(host_->CallClassEncode(object, s, 0, nullptr));
        host_->ReleaseString(s);
        return text;
    }
    std::optional<std::string> Decode(HostObject object, const std::string& text) {
        HostString s = host_->MakeString(text);
        std::optional<std::string> bytes = Take(host_->CallClassDecode(object, s));
        host_->ReleaseString(s);
        return bytes;
    }
};

TEST_P(Events, EncodingReportsEachCheckpoint) {
    struct Case {
        std::size_t size;
        Entries expected;
    };
    // A checkpoint belongs to the group that follows it. 12288 bytes are exactly 4096 groups,
    // numbered 0 to 4095, so only group 0 reports; one more byte starts group 4096 and adds
    // Working(12288 / 12289). A single byte still has a group 0, an empty string has none and so
    // no Working.
    const Case cases[] = {
        {kEncoderBytesPerCheckpoint, {E::Start(), E::Working(0.0), E::Finished(false)}},
        {kEncoderBytesPerCheckpoint + 1, {E::Start(), E::Working(0.0), E::Working(12288.0 / 12289.0), E::Finished(false)}},
        {1, {E::Start(), E::Working(0.0), E::Finished(false)}},
        {0, {E::Start(), E::Finished(false)}},  // an empty (not nil) string: a run without groups
    };
    for (const Case& c : cases) {
        // A new object for each case gives a new observer, so its record holds this run alone.
        Watched& w = NewWatched();
        HostObject object = w.object;
        const std::string bytes = TestBytes(c.size);
        const auto text = Encode(object, bytes);
        if (c.size == 0) {
            // The run took place and raised Start and Finished(false), yet an empty result reaches
            // the caller as nil.
            EXPECT_EQ(text, std::nullopt);
        } else {
            EXPECT_EQ(text, reference::Encode(bytes, 0, ""));
        }
        EXPECT_EQ(w.observer.events(), c.expected) << c.size << " bytes";
    }
}

TEST_P(Events, DecodingReportsEachCheckpoint) {
    Watched& w = NewWatched();
    HostObject object = w.object;
    // 6144 bytes are 2048 groups and so 8192 characters. Groups begin at 0 and 4096, reported as
    // 0.0 and 0.5; position 8192 is the end of the text and begins no group.
    const std::string bytes = TestBytes(6144);
    const std::string text = reference::Encode(bytes, 0, "");  // 8192 characters
    EXPECT_SAME_BYTES(bytes, Decode(object, text));
    EXPECT_EQ(w.observer.events(), (Entries{E::Start(), E::Working(0.0), E::Working(0.5), E::Finished(false)}));

    // A line break after the last group: a group begins at 8192, a checkpoint,
    // and finds only characters outside the alphabet before the end.
    w.observer.ClearRecord();
    EXPECT_SAME_BYTES(bytes, Decode(object, text + "\r\n"));
    EXPECT_EQ(w.observer.events(), (Entries{E::Start(), E::Working(0.0), E::Working(4096.0 / 8194.0),
                                            E::Working(8192.0 / 8194.0), E::Finished(false)}));
}

// Text in 76-character lines ended by CR LF: groups begin at 0, 4, ... 76 of
// the first line and at 4, 8, ... 76 of every later one (the group that begins
// at a line's CR takes the next line's first four characters), so only the
// multiples of 4096 among those positions are checkpoints.
TEST_P(Events, DecodingLinesChecksOnlyWhereAGroupBegins) {
    const std::string bytes = TestBytes(4 * kEncoderBytesPerCheckpoint);
    const std::string text = reference::Encode(bytes, 76, "\r\n");
    const std::size_t n = text.size();
    Entries expected{E::Start()};
    for (std::size_t i = 0; i < n; i += 4096) {
        const std::size_t line = i / 78, column = i % 78;
        const bool groupBegins = column % 4 == 0 && column <= 76 && (column != 0 || line == 0);
        if (groupBegins) expected.push_back(E::Working(static_cast<double>(i) / static_cast<double>(n)));
    }
    expected.push_back(E::Finished(false));
    // The two asserts keep the computed list meaningful: at least three Working entries besides
    // Start and Finished, and fewer than there would be if every multiple of 4096 below n were a
    // checkpoint.
    ASSERT_GT(expected.size(), 4u);
    ASSERT_LT(expected.size(), 2 + (n + 4095) / 4096) << "some multiples of 4096 fall between groups";

    Watched& w = NewWatched();
    HostObject object = w.object;
    EXPECT_SAME_BYTES(bytes, Decode(object, text));
    EXPECT_EQ(w.observer.events(), expected);
}

// A nil string differs from an empty one here: the empty string still raises Start and
// Finished(false), nil returns before either.
TEST_P(Events, ANilInputRaisesNoEvent) {
    Watched& w = NewWatched();
    HostObject object = w.object;
    EXPECT_EQ(host_->CallClassEncode(object, nullptr, 76, nullptr), nullptr);
    EXPECT_EQ(host_->CallClassDecode(object, nullptr), nullptr);
    EXPECT_TRUE(w.observer.events().empty());
}

TEST_P(Events, CancellingEndsWithFinishedTrueAndNil) {
    struct Case {
        bool decode;
        // Counts Working calls from zero: 2 cancels at the third call.
        int cancelAt;
        Entries expected;
    };
    const Case cases[] = {
        {false, 0, {E::Start(), E::Working(0.0), E::Finished(true)}},
        {false, 2, {E::Start(), E::Working(0.0), E::Working(1.0 / 3), E::Working(2.0 / 3), E::Finished(true)}},
        {true, 0, {E::Start(), E::Working(0.0), E::Finished(true)}},
        {true, 1, {E::Start(), E::Working(0.0), E::Working(0.5), E::Finished(true)}},
    };
    // Three checkpoints for the encoder, at 0, 1/3 and 2/3. The case that cancels at call 2 stops
    // at the last of them and must still return nil, not the part encoded so far.
    const std::string bytes = TestBytes(3 * kEncoderBytesPerCheckpoint);
    const std::size_t baseline = host_->LiveStrings();
    for (const Case& c : cases) {
        Watched& w = NewWatched();
        w.observer.cancelAtWorkingCall = c.cancelAt;
        HostObject object = w.object;
        if (c.decode) {
            EXPECT_EQ(Decode(object, reference::Encode(TestBytes(6144), 0, "")), std::nullopt);
        } else {
            EXPECT_EQ(Encode(object, bytes), std::nullopt);
        }
        EXPECT_EQ(w.observer.events(), c.expected)
            << (c.decode ? "decode" : "encode") << ", cancel at " << c.cancelAt;
        // Checked after each case, so a string left behind by a cancelled run shows up under the
        // case that caused it.
        EXPECT_EQ(host_->LiveStrings(), baseline);
    }
}

TEST_P(Events, OnlyTheLowByteOfWorkingsAnswerCounts) {
    struct Case {
        uint32_t answer;
        bool stops;
    };
    // The answer is a 32-bit value of which the low byte alone decides. 0x00000100 has a low byte
    // of zero and goes on although the whole value is non-zero; 0x00000080 stops, so the test is
    // for a non-zero byte, not for the lowest bit.
    const Case cases[] = {
        {0xFFFFFF00u, false}, {0x00000100u, false}, {0x7FFFFF00u, false}, {0x00000000u, false},
        {0x00000001u, true},  {0xFFFFFF01u, true},  {0x00000080u, true},
    };
    // Two checkpoints, so a run that goes on proves it by reaching Working(0.5).
    const std::string bytes = TestBytes(2 * kEncoderBytesPerCheckpoint);
    for (const Case& c : cases) {
        Watched& w = NewWatched();
        w.stopAnswer = w.goOnAnswer = static_cast<int32_t>(c.answer);  // every call answers the same
        HostObject object = w.object;
        const auto text = Encode(object, bytes);
        SCOPED_TRACE(::testing::Message() << std::hex << "Working answers 0x" << c.answer);
        if (c.stops) {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_EQ(w.observer.events(), (Entries{E::Start(), E::Working(0.0), E::Finished(true)}));
        } else {
            EXPECT_EQ(text, reference::Encode(bytes, 0, ""));
            EXPECT_EQ(w.observer.events(),
                      (Entries{E::Start(), E::Working(0.0), E::Working(0.5), E::Finished(false)}));
        }
    }
}

TEST_P(Events, YieldGivesTheHostATurnAtEveryCheckpoint) {
    const std::string bytes = TestBytes(4 * kEncoderBytesPerCheckpoint);
    struct Case {
        intptr_t yield;
        bool withWorking;
        Entries expected;
    };
    // Four times 12288 bytes give checkpoints at 0, 0.25, 0.5 and 0.75. The case with both shows
    // the order within a checkpoint: the turn is taken before Working is called.
    const Case cases[] = {
        {1, false, {E::Start(), E::Yield(), E::Yield(), E::Yield(), E::Yield(), E::Finished(false)}},
        // any non-zero is true
        {2, false, {E::Start(), E::Yield(), E::Yield(), E::Yield(), E::Yield(), E::Finished(false)}},
        {1, true,
         {E::Start(), E::Yield(), E::Working(0.0), E::Yield(), E::Working(0.25), E::Yield(), E::Working(0.5),
          E::Yield(), E::Working(0.75), E::Finished(false)}},
        {0, false, {E::Start(), E::Finished(false)}},
    };
    for (const Case& c : cases) {
        Watched& w = NewWatched(true, c.withWorking, true);  // turns of the loop are recorded there too
        HostObject object = w.object;
        ASSERT_TRUE(host_->SetProperty(object, "Yield", c.yield));
        // The host counts turns across all the cases, so only the difference belongs to this run.
        const int turnsBefore = host_->YieldTurns();
        EXPECT_EQ(Encode(object, bytes), reference::Encode(bytes, 0, ""));
        EXPECT_EQ(w.observer.events(), c.expected)
            << "Yield " << c.yield << (c.withWorking ? " with" : " without") << " a Working handler";
        EXPECT_EQ(host_->YieldTurns() - turnsBefore, c.yield != 0 ? 4 : 0);
    }
}

TEST_P(Events, YieldWithoutAnyHandlerStillYieldsAndMatchesTheGlobal) {
    HostObject object = host_->NewObject();
    ASSERT_TRUE(host_->SetProperty(object, "Yield", 1));
    // 24581 bytes put checkpoints at 0, 12288 and 24576, the last one before a group and a half of
    // input.
    const std::string bytes = TestBytes(2 * kEncoderBytesPerCheckpoint + 5);
    HostString s = host_->MakeString(bytes);
    const auto global = Take(host_->CallGlobalEncode(s, 76, nullptr));
    EXPECT_EQ(Take(host_->CallClassEncode(object, s, 76, nullptr)), global);
    // The total covers the global call as well, so three turns also show that the global method
    // takes none.
    EXPECT_EQ(host_->YieldTurns(), 3);
    host_->ReleaseString(s);
}

// Both runs use the same object and observer, so their events land in one record and show how the
// runs interleave. The outer run must keep its own position and output while the inner one starts
// and finishes.
TEST_P(Events, ANestedCallFromTheHostsTurnRunsOnItsOwn) {
    Watched& w = NewWatched();
    HostObject object = w.object;
    ASSERT_TRUE(host_->SetProperty(object, "Yield", 1));
    std::optional<std::string> nested;
    int turns = 0;
    w.observer.duringYield = [&](reference::Observer&) {
        // The nested run yields too, which calls this lambda again as turn 2. The counter stops it
        // from nesting further; turn 3 is the outer run's second checkpoint.
        if (++turns == 1) nested = Encode(object, "foo");
    };
    const std::string bytes = TestBytes(2 * kEncoderBytesPerCheckpoint);
    EXPECT_EQ(Encode(object, bytes), reference::Encode(bytes, 0, ""));
    EXPECT_EQ(nested, "Zm9v");
    EXPECT_EQ(w.observer.events(),
              (Entries{E::Start(), E::Yield(),                                               // outer, checkpoint 0
                       E::Start(), E::Yield(), E::Working(0.0), E::Finished(false),          // the nested run
                       E::Working(0.0), E::Yield(), E::Working(0.5), E::Finished(false)}));  // outer again
}

// Each test above runs twice, once for either value of the bool parameter.
INSTANTIATE_TEST_SUITE_P(Placement, Events, ::testing::Bool(), PlacementName);

}  // namespace
}  // namespace binding_testing
