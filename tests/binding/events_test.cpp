// Base64KVZ objects: Start, Working and Finished around a run, cancelling,
// the low byte of Working's answer, Yield, a nested call from the host's
// loop, and Close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_host.h"

namespace binding_testing {
namespace {

using Entries = std::vector<EventLog::Entry>;
constexpr std::size_t kCheckpointSpan = 3 * 4096;  // encoder input between checkpoints

class Events : public PluginTest {
protected:
    HostObject NewLogged(EventLog& log, bool withWorking = true) {
        HostObject object = host->NewObject(
            standin::ProgressHandlers(&LogStart, withWorking ? &LogWorking : nullptr, &LogFinished));
        host->SetUserData(object, &log);
        return object;
    }
    std::optional<std::string> Encode(HostObject object, const std::string& bytes) {
        HostString s = host->MakeString(bytes);
        std::optional<std::string> text = Take(host->CallClassEncode(object, s, 0, nullptr));
        host->ReleaseString(s);
        return text;
    }
    std::optional<std::string> Decode(HostObject object, const std::string& text) {
        HostString s = host->MakeString(text);
        std::optional<std::string> bytes = Take(host->CallClassDecode(object, s));
        host->ReleaseString(s);
        return bytes;
    }
    void LogYieldsInto(EventLog& log) {
        host->SetYieldCallback([&log] { log.entries.push_back(Yielded()); });
    }
};

TEST_P(Events, EncodingReportsEachCheckpoint) {
    struct Case {
        std::size_t size;
        Entries expected;
    };
    const Case cases[] = {
        {kCheckpointSpan, {Start(), Working(0.0), Finished(0)}},
        {kCheckpointSpan + 1, {Start(), Working(0.0), Working(12288.0 / 12289.0), Finished(0)}},
        {1, {Start(), Working(0.0), Finished(0)}},
        {0, {Start(), Finished(0)}},  // an empty (not nil) string: a run without groups
    };
    for (const Case& c : cases) {
        EventLog log;
        HostObject object = NewLogged(log);
        const std::string bytes = TestBytes(c.size);
        const auto text = Encode(object, bytes);
        if (c.size == 0) {
            EXPECT_EQ(text, std::nullopt);
        } else {
            EXPECT_EQ(text, ReferenceEncode(bytes, 0, ""));
        }
        EXPECT_EQ(log.entries, c.expected) << c.size << " bytes";
    }
}

TEST_P(Events, DecodingReportsEachCheckpoint) {
    EventLog log;
    HostObject object = NewLogged(log);
    const std::string bytes = TestBytes(6144);
    const std::string text = ReferenceEncode(bytes, 0, "");  // 8192 characters
    EXPECT_EQ(Decode(object, text), bytes);
    EXPECT_EQ(log.entries, (Entries{Start(), Working(0.0), Working(0.5), Finished(0)}));

    // A line break after the last group: a group begins at 8192, a checkpoint,
    // and finds only characters outside the alphabet before the end.
    log.entries.clear();
    EXPECT_EQ(Decode(object, text + "\r\n"), bytes);
    EXPECT_EQ(log.entries,
              (Entries{Start(), Working(0.0), Working(4096.0 / 8194.0), Working(8192.0 / 8194.0), Finished(0)}));
}

// Text in 76-character lines ended by CR LF: groups begin at 0, 4, ... 76 of
// the first line and at 4, 8, ... 76 of every later one (the group that begins
// at a line's CR takes the next line's first four characters), so only the
// multiples of 4096 among those positions are checkpoints.
TEST_P(Events, DecodingLinesChecksOnlyWhereAGroupBegins) {
    const std::string bytes = TestBytes(4 * kCheckpointSpan);
    const std::string text = ReferenceEncode(bytes, 76, "\r\n");
    const std::size_t n = text.size();
    Entries expected{Start()};
    for (std::size_t i = 0; i < n; i += 4096) {
        const std::size_t line = i / 78, column = i % 78;
        const bool groupBegins = column % 4 == 0 && column <= 76 && (column != 0 || line == 0);
        if (groupBegins) expected.push_back(Working(static_cast<double>(i) / static_cast<double>(n)));
    }
    expected.push_back(Finished(0));
    ASSERT_GT(expected.size(), 4u);
    ASSERT_LT(expected.size(), 2 + (n + 4095) / 4096) << "some multiples of 4096 fall between groups";

    EventLog log;
    HostObject object = NewLogged(log);
    EXPECT_EQ(Decode(object, text), bytes);
    EXPECT_EQ(log.entries, expected);
}

TEST_P(Events, ANilInputRaisesNoEvent) {
    EventLog log;
    HostObject object = NewLogged(log);
    EXPECT_EQ(host->CallClassEncode(object, nullptr, 76, nullptr), nullptr);
    EXPECT_EQ(host->CallClassDecode(object, nullptr), nullptr);
    EXPECT_TRUE(log.entries.empty());
}

TEST_P(Events, CancellingEndsWithFinishedTrueAndNil) {
    struct Case {
        bool decode;
        int cancelAt;
        Entries expected;
    };
    const Case cases[] = {
        {false, 0, {Start(), Working(0.0), Finished(1)}},
        {false, 2, {Start(), Working(0.0), Working(1.0 / 3), Working(2.0 / 3), Finished(1)}},
        {true, 0, {Start(), Working(0.0), Finished(1)}},
        {true, 1, {Start(), Working(0.0), Working(0.5), Finished(1)}},
    };
    const std::string bytes = TestBytes(3 * kCheckpointSpan);
    const std::size_t baseline = host->LiveStrings();
    for (const Case& c : cases) {
        EventLog log;
        log.answer = [&c](int call) { return call == c.cancelAt ? 1 : 0; };
        HostObject object = NewLogged(log);
        if (c.decode) {
            EXPECT_EQ(Decode(object, ReferenceEncode(TestBytes(6144), 0, "")), std::nullopt);
        } else {
            EXPECT_EQ(Encode(object, bytes), std::nullopt);
        }
        EXPECT_EQ(log.entries, c.expected) << (c.decode ? "decode" : "encode") << ", cancel at " << c.cancelAt;
        EXPECT_EQ(host->LiveStrings(), baseline);
    }
}

TEST_P(Events, OnlyTheLowByteOfWorkingsAnswerCounts) {
    struct Case {
        uint32_t answer;
        bool stops;
    };
    const Case cases[] = {
        {0xFFFFFF00u, false}, {0x00000100u, false}, {0x7FFFFF00u, false}, {0x00000000u, false},
        {0x00000001u, true},  {0xFFFFFF01u, true},  {0x00000080u, true},
    };
    const std::string bytes = TestBytes(2 * kCheckpointSpan);
    for (const Case& c : cases) {
        EventLog log;
        log.answer = [&c](int) { return static_cast<int32_t>(c.answer); };
        HostObject object = NewLogged(log);
        const auto text = Encode(object, bytes);
        SCOPED_TRACE(::testing::Message() << std::hex << "Working answers 0x" << c.answer);
        if (c.stops) {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_EQ(log.entries, (Entries{Start(), Working(0.0), Finished(1)}));
        } else {
            EXPECT_EQ(text, ReferenceEncode(bytes, 0, ""));
            EXPECT_EQ(log.entries, (Entries{Start(), Working(0.0), Working(0.5), Finished(0)}));
        }
    }
}

TEST_P(Events, YieldGivesTheHostATurnAtEveryCheckpoint) {
    const std::string bytes = TestBytes(4 * kCheckpointSpan);
    struct Case {
        intptr_t yield;
        bool withWorking;
        Entries expected;
    };
    const Case cases[] = {
        {1, false, {Start(), Yielded(), Yielded(), Yielded(), Yielded(), Finished(0)}},
        {2, false, {Start(), Yielded(), Yielded(), Yielded(), Yielded(), Finished(0)}},  // any non-zero is true
        {1, true,
         {Start(), Yielded(), Working(0.0), Yielded(), Working(0.25), Yielded(), Working(0.5), Yielded(),
          Working(0.75), Finished(0)}},
        {0, false, {Start(), Finished(0)}},
    };
    for (const Case& c : cases) {
        EventLog log;
        LogYieldsInto(log);
        HostObject object = NewLogged(log, c.withWorking);
        ASSERT_TRUE(host->SetProperty(object, "Yield", c.yield));
        const int turnsBefore = host->YieldTurns();
        EXPECT_EQ(Encode(object, bytes), ReferenceEncode(bytes, 0, ""));
        EXPECT_EQ(log.entries, c.expected) << "Yield " << c.yield << (c.withWorking ? " with" : " without")
                                           << " a Working handler";
        EXPECT_EQ(host->YieldTurns() - turnsBefore, c.yield != 0 ? 4 : 0);
    }
}

TEST_P(Events, YieldWithoutAnyHandlerStillYieldsAndMatchesTheGlobal) {
    HostObject object = host->NewObject();
    ASSERT_TRUE(host->SetProperty(object, "Yield", 1));
    const std::string bytes = TestBytes(2 * kCheckpointSpan + 5);
    HostString s = host->MakeString(bytes);
    const auto global = Take(host->CallGlobalEncode(s, 76, nullptr));
    EXPECT_EQ(Take(host->CallClassEncode(object, s, 76, nullptr)), global);
    EXPECT_EQ(host->YieldTurns(), 3);
    host->ReleaseString(s);
}

TEST_P(Events, YieldSwitchedOffDuringTheRunTakesEffectAtTheNextCheckpoint) {
    HostObject object = host->NewObject();
    ASSERT_TRUE(host->SetProperty(object, "Yield", 1));
    host->SetYieldCallback([&] { host->SetProperty(object, "Yield", 0); });
    const std::string bytes = TestBytes(4 * kCheckpointSpan);
    EXPECT_EQ(Encode(object, bytes), ReferenceEncode(bytes, 0, ""));
    EXPECT_EQ(host->YieldTurns(), 1);
}

TEST_P(Events, ANestedCallFromTheHostsTurnRunsOnItsOwn) {
    EventLog log;
    HostObject object = NewLogged(log);
    ASSERT_TRUE(host->SetProperty(object, "Yield", 1));
    std::optional<std::string> nested;
    int turns = 0;
    host->SetYieldCallback([&] {
        log.entries.push_back(Yielded());
        if (++turns == 1) nested = Encode(object, "foo");
    });
    const std::string bytes = TestBytes(2 * kCheckpointSpan);
    EXPECT_EQ(Encode(object, bytes), ReferenceEncode(bytes, 0, ""));
    EXPECT_EQ(nested, "Zm9v");
    EXPECT_EQ(log.entries, (Entries{Start(), Yielded(),                                 // outer, checkpoint 0
                                    Start(), Yielded(), Working(0.0), Finished(0),      // the nested run
                                    Working(0.0), Yielded(), Working(0.5), Finished(0)}));  // outer again
}

TEST_P(Events, CloseLeavesTheObjectUsable) {
    EventLog log;
    HostObject object = NewLogged(log);
    const std::string bytes = TestBytes(kCheckpointSpan + 1);
    const auto before = Encode(object, bytes);
    const Entries firstRun = log.entries;
    ASSERT_TRUE(host->CallClassClose(object));
    log.entries.clear();
    EXPECT_EQ(Encode(object, bytes), before);
    EXPECT_EQ(log.entries, firstRun);
    EXPECT_EQ(Decode(object, *before), bytes);
    host->DestroyObject(object);
}

INSTANTIATE_TEST_SUITE_P(Placement, Events, ::testing::Bool(), PlacementName);

}  // namespace
}  // namespace binding_testing
