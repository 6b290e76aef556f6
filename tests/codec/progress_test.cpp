// Observed runs: the exact events, their fractions, stopping, the yield flag,
// and where the decoder's checkpoints fall. Each codec run is compared with
// the reference run under the same handlers, and the key sequences are also
// spelled out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base64.h"
#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"
#include "same_bytes.h"

namespace {

using reference::Event;
using reference::Observer;

// The decoder's checkpoints fall at text indexes that are multiples of this and begin a group. The
// encoder's fall at multiples of three times as many input bytes, 12288, which is why the encoding
// tests size their input as 3 * kSpan.
constexpr int kSpan = 4096;

// What one run leaves behind, in a form shared by the codec and the reference, so that the two can
// be compared field by field.
struct Observed {
    std::vector<Event> events;
    int32_t count;
    std::string output;
};

// The observer is taken by value, so events and flag changes made during the run stay in this
// copy. The caller can then pass its own observer, still without a record, to the reference run,
// and both runs start from the same state. The sink is built on the copy, and the events are read
// from that copy once the run has ended.
Observed CodecEncodeObserved(const std::string& bytes, int32_t p, const std::string& breakString, Observer observer) {
    const harness::ObserverSink sink(observer);
    const harness::CodecRun run = harness::CodecEncode(bytes, p, breakString, {}, sink.sink());
    return {observer.events(), run.count, run.output};
}

Observed CodecDecodeObserved(const std::string& text, Observer observer) {
    const harness::ObserverSink sink(observer);
    const harness::CodecRun run = harness::CodecDecode(text, {}, sink.sink());
    return {observer.events(), run.count, run.output};
}

// Works on a copy of the observer as the codec helpers do, so a handler that flips the yield flag
// here cannot affect a later run.
Observed ReferenceEncodeObserved(const std::string& bytes, int32_t p, const std::string& breakString,
                                 Observer observer) {
    const reference::ObservedResult result = reference::EncodeObserved(bytes, p, breakString, observer);
    return {observer.events(), result.count, result.output};
}

Observed ReferenceDecodeObserved(const std::string& text, Observer observer) {
    const reference::ObservedResult result = reference::DecodeObserved(text, observer);
    return {observer.events(), result.count, result.output};
}

// The checkpoints and fractions expected of encoding follow from the length alone, so one repeated
// byte is enough.
std::string Bytes(size_t n) { return std::string(n, '\x5a'); }
// Clean text (no breaks) of exactly n characters.
std::string CleanText(size_t n) { return std::string(n, 'Q'); }

// Runs the reference on the same input and compares all three results. The observer must have the
// settings the codec run was given and nothing recorded yet, or the event lists would differ for
// reasons outside the codec. EXPECT rather than ASSERT lets one failure show events, count and
// output together.
void ExpectSameAsReferenceEncode(const Observed& codec, const std::string& bytes, int32_t p,
                                 const std::string& breakString, const Observer& observer) {
    const Observed expected = ReferenceEncodeObserved(bytes, p, breakString, observer);
    EXPECT_EQ(codec.events, expected.events) << "codec:     " << reference::ToString(codec.events)
                                             << "\nreference: " << reference::ToString(expected.events);
    EXPECT_EQ(codec.count, expected.count);
    EXPECT_SAME_BYTES(expected.output, codec.output);
}

// The precondition on the observer is that of the encoding check. Count and output are compared
// after a stop too, so what a cancelled run hands back is also held to the reference.
void ExpectSameAsReferenceDecode(const Observed& codec, const std::string& text, const Observer& observer) {
    const Observed expected = ReferenceDecodeObserved(text, observer);
    EXPECT_EQ(codec.events, expected.events) << "codec:     " << reference::ToString(codec.events)
                                             << "\nreference: " << reference::ToString(expected.events);
    EXPECT_EQ(codec.count, expected.count);
    EXPECT_SAME_BYTES(expected.output, codec.output);
}

// Groups of three bytes begin at 0, 3, ... 12285, so 0 is the only multiple of 12288 at which one
// begins.
TEST(Progress, EncodingThreeTimes4096BytesReportsOnce) {
    const std::string bytes = Bytes(3 * kSpan);
    const Observed run = CodecEncodeObserved(bytes, 76, "\r\n", Observer{});
    EXPECT_EQ(run.events, (std::vector<Event>{Event::Start(), Event::Working(0.0), Event::Finished(false)}));
    EXPECT_EQ(run.output, reference::Encode(bytes, 76, "\r\n"));
    ExpectSameAsReferenceEncode(run, bytes, 76, "\r\n", Observer{});
}

TEST(Progress, EncodingOneByteMoreReportsTwice) {
    // The extra byte begins a partial group at index 12288, which is enough for a second
    // checkpoint. The fraction is that index over the input length, 12288 / 12289.
    const std::string bytes = Bytes(3 * kSpan + 1);
    const Observed run = CodecEncodeObserved(bytes, 76, "\r\n", Observer{});
    EXPECT_EQ(run.events, (std::vector<Event>{Event::Start(), Event::Working(0.0),
                                              Event::Working(12288.0 / 12289.0), Event::Finished(false)}));
    EXPECT_EQ(run.output, reference::Encode(bytes, 76, "\r\n"));
    ExpectSameAsReferenceEncode(run, bytes, 76, "\r\n", Observer{});
}

TEST(Progress, DecodingCleanTextReportsAtEveryMultipleOf4096) {
    // The length is 12296, a multiple of 4. With no breaks, groups begin at each multiple of 4, so
    // 4096, 8192 and 12288 all qualify.
    const std::string text = CleanText(3 * kSpan + 8);
    const Observed run = CodecDecodeObserved(text, Observer{});
    const double n = static_cast<double>(text.size());
    EXPECT_EQ(run.events, (std::vector<Event>{Event::Start(), Event::Working(0.0), Event::Working(4096 / n),
                                              Event::Working(8192 / n), Event::Working(12288 / n),
                                              Event::Finished(false)}));
    // 12296 characters make 3074 groups of three bytes, 9222 in all, which is 9216 + 6.
    EXPECT_EQ(run.count, 3 * 3 * 1024 + 6);
    ExpectSameAsReferenceDecode(run, text, Observer{});
}

// A run never reports 1.0: the index after the last group is no checkpoint.
TEST(Progress, NoCheckpointAtTheEnd) {
    // Both directions give the same list: 12288 of 24576 bytes when encoding and 4096 of 8192
    // characters when decoding are each one half.
    const std::vector<Event> expected = {Event::Start(), Event::Working(0.0), Event::Working(0.5),
                                         Event::Finished(false)};
    EXPECT_EQ(CodecEncodeObserved(Bytes(2 * 3 * kSpan), 0, "", Observer{}).events, expected);
    EXPECT_EQ(CodecDecodeObserved(CleanText(2 * kSpan), Observer{}).events, expected);
    EXPECT_EQ(ReferenceEncodeObserved(Bytes(2 * 3 * kSpan), 0, "", Observer{}).events, expected);
    EXPECT_EQ(ReferenceDecodeObserved(CleanText(2 * kSpan), Observer{}).events, expected);
}

TEST(Progress, StopAtTheFirstCheckpoint) {
    Observer stopFirst;
    // Working calls are counted from 0, so this cancels during the very first one. Finished(true)
    // then marks the run as stopped.
    stopFirst.cancelAtWorkingCall = 0;
    const std::vector<Event> expected = {Event::Start(), Event::Working(0.0), Event::Finished(true)};

    const std::string bytes = Bytes(3 * kSpan + 1);
    const Observed encoded = CodecEncodeObserved(bytes, 76, "\r\n", stopFirst);
    EXPECT_EQ(encoded.events, expected);
    // A stopped run reports a count of 0, not the amount handled before the stop.
    EXPECT_EQ(encoded.count, 0);
    ExpectSameAsReferenceEncode(encoded, bytes, 76, "\r\n", stopFirst);

    const std::string text = CleanText(3 * kSpan);
    const Observed decoded = CodecDecodeObserved(text, stopFirst);
    EXPECT_EQ(decoded.events, expected);
    EXPECT_EQ(decoded.count, 0);
    ExpectSameAsReferenceDecode(decoded, text, stopFirst);

    // Even a run too short for a second checkpoint stops at the first.
    EXPECT_EQ(CodecEncodeObserved("a", 0, "", stopFirst).events, expected);
    EXPECT_EQ(CodecDecodeObserved("Zm9v", stopFirst).events, expected);
}

TEST(Progress, StopAtALaterCheckpoint) {
    Observer stopThird;
    stopThird.cancelAtWorkingCall = 2;

    // Five spans put the checkpoints at fifths of the input: 0, 12288 and 24576 of 61440 bytes.
    // The third call, at 0.4, cancels, so 0.6 and 0.8 must not appear.
    const std::string bytes = Bytes(5 * 3 * kSpan);
    const Observed encoded = CodecEncodeObserved(bytes, 0, "", stopThird);
    EXPECT_EQ(encoded.events, (std::vector<Event>{Event::Start(), Event::Working(0.0), Event::Working(0.2),
                                                  Event::Working(0.4), Event::Finished(true)}));
    EXPECT_EQ(encoded.count, 0);
    ExpectSameAsReferenceEncode(encoded, bytes, 0, "", stopThird);

    const std::string text = CleanText(5 * kSpan);
    const Observed decoded = CodecDecodeObserved(text, stopThird);
    EXPECT_EQ(decoded.events, (std::vector<Event>{Event::Start(), Event::Working(0.0), Event::Working(0.2),
                                                  Event::Working(0.4), Event::Finished(true)}));
    EXPECT_EQ(decoded.count, 0);
    ExpectSameAsReferenceDecode(decoded, text, stopThird);
}

// In 76-character lines ended by CR LF (78 characters a line) groups begin
// at index 0 and then 4, 8, ... 76 characters into each line, so a multiple
// of 4096 is a checkpoint only when it falls at one of those places.
TEST(Progress, DecodingCrLfLinesReportsWhereGroupsBegin) {
    std::mt19937 rng(76);
    // 57 bytes fill one line of 76 characters, so 1000 full lines come out, each with its CR LF.
    // The fixed seed makes the text the same on every run with the same harness.
    const std::string text = reference::Encode(harness::RandomBytes(rng, 57 * 1000), 76, "\r\n");
    ASSERT_EQ(text.size(), 78u * 1000u);

    std::vector<Event> expected = {Event::Start()};
    int checkpoints = 0;
    for (size_t m = 0; m < text.size(); m += kSpan) {
        // For example, 4096 % 78 is 40, a place where a group begins, while 8192 % 78 is 2, inside
        // a group, so nothing is reported there.
        const size_t column = m % 78;
        // After a line's last group the decoder stands at column 76, on the CR, and the next group
        // is counted from there. Column 0 therefore begins a group only at the start of the text,
        // which is why m == 0 is tested apart.
        if (m == 0 || (column >= 4 && column <= 76 && column % 4 == 0)) {
            expected.push_back(Event::Working(static_cast<double>(m) / static_cast<double>(text.size())));
            ++checkpoints;
        }
    }
    expected.push_back(Event::Finished(false));
    // These two guards keep the test meaningful: several multiples of 4096 must be checkpoints,
    // and some must not. Otherwise a decoder that reported at all of them, or at hardly any, could
    // match the list.
    ASSERT_GT(checkpoints, 5);
    ASSERT_LT(checkpoints, static_cast<int>(text.size() / kSpan));

    const Observed run = CodecDecodeObserved(text, Observer{});
    EXPECT_EQ(run.events, expected) << reference::ToString(run.events);
    // The 2000 break characters are in the fractions, through the text length, but add nothing to
    // the count.
    EXPECT_EQ(run.count, 57 * 1000);
    ExpectSameAsReferenceDecode(run, text, Observer{});
}

TEST(Progress, YieldFlagWithoutWorkingHandlerYieldsAtEveryCheckpoint) {
    Observer yieldOnly;
    // With no working handler the yields are the only trace of the checkpoints, so their number
    // shows how many were reached.
    yieldOnly.hasWorking = false;
    yieldOnly.yieldFlag = true;

    const std::string bytes = Bytes(3 * 3 * kSpan + 1);  // checkpoints at 0, 1, 2 and 3 times 12288
    const Observed encoded = CodecEncodeObserved(bytes, 76, "\r\n", yieldOnly);
    EXPECT_EQ(encoded.events, (std::vector<Event>{Event::Start(), Event::Yield(), Event::Yield(), Event::Yield(),
                                                  Event::Yield(), Event::Finished(false)}));
    ExpectSameAsReferenceEncode(encoded, bytes, 76, "\r\n", yieldOnly);

    // The last character stands alone at index 8192. It begins a group it cannot fill, and that
    // index is still a checkpoint.
    const std::string text = CleanText(2 * kSpan + 1);  // 0, 4096, 8192
    const Observed decoded = CodecDecodeObserved(text, yieldOnly);
    EXPECT_EQ(decoded.events,
              (std::vector<Event>{Event::Start(), Event::Yield(), Event::Yield(), Event::Yield(), Event::Finished(false)}));
    ExpectSameAsReferenceDecode(decoded, text, yieldOnly);
}

TEST(Progress, YieldComesBeforeWorkingAtEachCheckpoint) {
    Observer both;
    both.yieldFlag = true;
    const std::string text = CleanText(kSpan + 4);
    const Observed run = CodecDecodeObserved(text, both);
    EXPECT_EQ(run.events, (std::vector<Event>{Event::Start(), Event::Yield(), Event::Working(0.0), Event::Yield(),
                                              Event::Working(4096.0 / 4100.0), Event::Finished(false)}));
}

TEST(Progress, YieldFlagSetByWorkingTakesEffectAtTheNextCheckpoint) {
    Observer flipOn;
    // Call 1 is the second working call, at index 12288. The yield of that checkpoint would have
    // come before it, so the first yield appears at 24576. The handler changes the observer it is
    // given, which is the running copy.
    flipOn.duringWorking = [](Observer& o, int call) {
        if (call == 1) o.yieldFlag = true;
    };
    const std::string bytes = Bytes(3 * 3 * kSpan + 1);
    const Observed encoded = CodecEncodeObserved(bytes, 0, "", flipOn);
    const double n = static_cast<double>(bytes.size());
    EXPECT_EQ(encoded.events,
              (std::vector<Event>{Event::Start(), Event::Working(0.0), Event::Working(12288 / n), Event::Yield(),
                                  Event::Working(24576 / n), Event::Yield(), Event::Working(36864 / n),
                                  Event::Finished(false)}));
    ExpectSameAsReferenceEncode(encoded, bytes, 0, "", flipOn);

    const std::string text = CleanText(3 * kSpan + 4);
    const Observed decoded = CodecDecodeObserved(text, flipOn);
    ExpectSameAsReferenceDecode(decoded, text, flipOn);
    // Index 3 follows Start and two Working events, so the yield opens the third checkpoint. at()
    // throws on a shorter list instead of reading past its end.
    EXPECT_EQ(decoded.events.at(3), Event::Yield());
}

TEST(Progress, YieldFlagClearedDuringTheYieldStopsFurtherYields) {
    Observer flipOff;
    flipOff.yieldFlag = true;
    // The flag is read afresh at each checkpoint: clearing it in the first yield suppresses the
    // later ones, while the working call of that same checkpoint still follows.
    flipOff.duringYield = [](Observer& o) { o.yieldFlag = false; };
    const std::string text = CleanText(3 * kSpan);
    const Observed decoded = CodecDecodeObserved(text, flipOff);
    const double n = static_cast<double>(text.size());
    EXPECT_EQ(decoded.events, (std::vector<Event>{Event::Start(), Event::Yield(), Event::Working(0.0),
                                                  Event::Working(4096 / n), Event::Working(8192 / n),
                                                  Event::Finished(false)}));
    ExpectSameAsReferenceDecode(decoded, text, flipOff);
}

TEST(Progress, EmptyInputStartsAndFinishes) {
    const std::vector<Event> expected = {Event::Start(), Event::Finished(false)};
    Observer yielding;
    yielding.yieldFlag = true;
    // With no input no group begins, so there is no checkpoint at 0 either, and a raised yield
    // flag changes nothing.
    for (const Observer& observer : {Observer{}, yielding}) {
        const Observed encoded = CodecEncodeObserved("", 76, "\r\n", observer);
        EXPECT_EQ(encoded.events, expected);
        EXPECT_EQ(encoded.count, 0);
        const Observed decoded = CodecDecodeObserved("", observer);
        EXPECT_EQ(decoded.events, expected);
        EXPECT_EQ(decoded.count, 0);
        ExpectSameAsReferenceEncode(encoded, "", 76, "\r\n", observer);
        ExpectSameAsReferenceDecode(decoded, "", observer);
    }
}

// Decoding ends early at a "=" in the third place, or runs out while seeking
// a group's first character: both are complete runs.
TEST(Progress, EarlyEndsOfDecodingFinishWithFalse) {
    // The first text has its "=" at index 4098, in the group begun at 4096, with a full span of
    // characters left after it. The second has only breaks after 4096 characters.
    for (const std::string& text : {CleanText(kSpan + 2) + "==" + CleanText(kSpan), CleanText(kSpan) + "\r\n\r\n"}) {
        const Observed run = CodecDecodeObserved(text, Observer{});
        // back() on an empty vector is undefined, so an empty list has to end the test first.
        ASSERT_FALSE(run.events.empty());
        EXPECT_EQ(run.events.back(), Event::Finished(false));
        ExpectSameAsReferenceDecode(run, text, Observer{});
    }
}

// Absent handlers are not called; the output is that of a plain run.
TEST(Progress, AbsentHandlersAndFlag) {
    // 12293 bytes give the encoder checkpoints at 0 and 12288, so a handler called by mistake
    // would have two chances to show.
    const std::string bytes = Bytes(3 * kSpan + 5);
    const std::string text = reference::Encode(bytes, 76, "\r\n");

    // The braces zero every member that has no default of its own, so no handler, flag or context
    // is set.
    kvz::ProgressSink empty{};
    EXPECT_SAME_BYTES(text, harness::CodecEncode(bytes, 76, "\r\n", {}, &empty).output);
    EXPECT_SAME_BYTES(bytes, harness::CodecDecode(text, {}, &empty).output);

    // A yield operation with no flag is never used.
    int yields = 0;
    kvz::ProgressSink noFlag{};
    noFlag.context = &yields;
    // The lambda captures nothing, so it reaches the counter through the context pointer.
    noFlag.yieldToHost = [](void* c) noexcept { ++*static_cast<int*>(c); };
    EXPECT_SAME_BYTES(text, harness::CodecEncode(bytes, 76, "\r\n", {}, &noFlag).output);
    EXPECT_EQ(yields, 0);

    Observer onlyFinished;
    onlyFinished.hasStart = false;
    onlyFinished.hasWorking = false;
    const Observed run = CodecEncodeObserved(bytes, 76, "\r\n", onlyFinished);
    EXPECT_EQ(run.events, (std::vector<Event>{Event::Finished(false)}));
    EXPECT_SAME_BYTES(text, run.output);
}

}  // namespace
