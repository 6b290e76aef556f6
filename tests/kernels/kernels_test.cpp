// Every kernel set, made the one in use in turn, against the reference
// codec. The sets differ only in speed, so each must give the reference's
// bytes and events exactly: at every length up to a few hundred bytes and
// every alignment, with guard bytes around the output and the input ending
// where its allocation ends; over the shapes of text that make the bulk
// loops start and stop (lines of many shapes, garbage, "="); at sizes that
// take streaming stores; and when stopped at each checkpoint in turn.
// The sets are those of the codec's list (codec/sets.def) for this build,
// one this CPU lacks skipped, saying so, and the emulated sets
// (tests/emulated), which every CPU of the family runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/kernel_set.h"
#include "tests/kernels/kernel_suite.h"
#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"
#include "same_bytes.h"

namespace {

namespace kernels = kvz::kernels;
using harness::KernelSuite;
using reference::Observer;

constexpr size_t kMaxLength = 400;
constexpr size_t kAlignments = 64;
constexpr size_t kGuard = 64;

harness::Placement PlacementFor(size_t alignment) { return {alignment, (alignment * 37) % kAlignments, kGuard}; }

struct BreakCase {
    int32_t p;
    std::string breakString;
};

// Off, one group per line, lines not a multiple of 4, lines of 76 and the
// shortest and longest encoded as three blocks, long lines; breaks from one
// byte to longer than a block.
const BreakCase kBreakCases[] = {
    {0, ""},  {76, "\r\n"}, {4, "\r\n"}, {1, "\n"},  {77, "abc"}, {8, "twenty-byte-break!!!"},
    {32, "|"}, {64, "\r\n"}, {12, "\r\n"}, {100, "#"}, {40, "seventeen bytes.."}, {68, "\n"}, {96, "\r\n"},
    {20, "a break string longer than a whole block of characters"}, {-3, "\r\n"}, {76, ""},
    // Lines of one group, whose breaks the vector sets spread with shuffles:
    // breaks of every length up to the longest spread and one past it.
    {4, "|"}, {3, "abc"}, {4, "seven.."}, {4, "12345678"}, {4, "twelve bytes"}, {4, "thirteen byte"},
};


TEST_P(KernelSuite, EncodeEveryLengthAlignmentAndBreak) {
    std::mt19937 rng(1);  // the same data for every set
    const std::string source = harness::RandomBytes(rng, kMaxLength);
    for (size_t n = 0; n <= kMaxLength; ++n) {
        const std::string bytes = source.substr(0, n);
        for (const BreakCase& c : kBreakCases) {
            const std::string expected = reference::Encode(bytes, c.p, c.breakString);
            for (size_t alignment = 0; alignment < kAlignments; alignment += (n < 100 ? 1 : 7)) {
                const harness::CodecRun run = harness::CodecEncode(bytes, c.p, c.breakString, PlacementFor(alignment));
                ASSERT_SAME_BYTES(expected, run.output) << "n=" << n << " p=" << c.p << " b=" << c.breakString.size()
                                                << " alignment=" << alignment;
                ASSERT_EQ(run.count, static_cast<int32_t>(expected.size()));
                ASSERT_TRUE(run.guardsIntact) << "n=" << n << " p=" << c.p << " alignment=" << alignment;
            }
        }
    }
}

// Clean text, possibly ending in "=" or cut inside a group; the same cut into
// CR LF lines; text full of garbage, bytes 0x80-0xFF and stray "=".
std::vector<std::string> ShortTexts(std::mt19937& rng, size_t n) {
    const std::string clean = reference::Encode(harness::RandomBytes(rng, (n * 3 + 3) / 4), 0, "").substr(0, n);
    const std::string lines = harness::BreakIntoLines(clean, 76, "\r\n").substr(0, n);
    return {clean, lines, harness::RandomGarbledText(rng, n, false), harness::RandomGarbledText(rng, n, true)};
}

void ExpectDecodes(const std::string& text, size_t alignment, const std::string& what) {
    const std::string expected = reference::Decode(text);
    const harness::CodecRun run = harness::CodecDecode(text, PlacementFor(alignment));
    ASSERT_SAME_BYTES(expected, run.output) << what << " alignment=" << alignment;
    ASSERT_EQ(run.count, static_cast<int32_t>(expected.size())) << what;
    ASSERT_TRUE(run.guardsIntact) << what << " alignment=" << alignment;
}

TEST_P(KernelSuite, DecodeEveryLengthAndAlignment) {
    std::mt19937 rng(2);  // the same data for every set
    for (size_t n = 0; n <= kMaxLength; ++n) {
        for (const std::string& text : ShortTexts(rng, n)) {
            for (size_t alignment = 0; alignment < kAlignments; alignment += (n < 100 ? 1 : 5)) {
                ExpectDecodes(text, alignment, "n=" + std::to_string(n) + " text=" + text);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Longer texts in the shapes the bulk loops look for and give up on: lines
// of every body length around a few blocks and gaps up to past the longest
// the line loop takes, lines whose gap or body changes half-way, short
// lines between wide gaps, sparse garbage in long clean runs, garbage
// everywhere, "=" early and late. Each shape is a named generator of a
// text of about n characters.
std::string CleanText(std::mt19937& rng, size_t n) {
    return reference::Encode(harness::RandomBytes(rng, n * 3 / 4 + 3), 0, "").substr(0, n);
}

size_t Anywhere(std::mt19937& rng, size_t n) { return std::uniform_int_distribution<size_t>(0, n > 0 ? n - 1 : 0)(rng); }

// `width` characters outside the alphabet, "=" not among them.
std::string WideGap(size_t width) {
    const std::string_view others = " \r\n\t*-_.\x80\xff";
    std::string gap;
    for (size_t k = 0; k < width; ++k) gap += others[k % others.size()];
    return gap;
}

struct TextShape {
    const char* name;
    std::string (*make)(std::mt19937& rng, size_t n);
};

const TextShape kLongShapes[] = {
    {"clean text", [](std::mt19937& rng, size_t n) { return CleanText(rng, n); }},
    {"76-column CR LF lines", [](std::mt19937& rng, size_t n) {
         return harness::BreakIntoLines(CleanText(rng, n), 76, "\r\n");
     }},
    {"lines of a random body and gap of spaces", [](std::mt19937& rng, size_t n) {
         const std::string clean = CleanText(rng, n);
         const size_t body = 4 * std::uniform_int_distribution<size_t>(6, 34)(rng);
         const size_t gap = std::uniform_int_distribution<size_t>(1, 18)(rng);
         return harness::BreakIntoLines(clean, body, std::string(gap, ' '));
     }},
    {"lines whose break, then length, change half-way", [](std::mt19937& rng, size_t n) {
         const std::string clean = CleanText(rng, n);
         std::string text = harness::BreakIntoLines(clean.substr(0, n / 2), 76, "\r\n");
         text += harness::BreakIntoLines(clean.substr(n / 2, n / 4), 76, "\n");
         return text + harness::BreakIntoLines(clean.substr(n / 2 + n / 4), 64, "\n");
     }},
    {"short lines between wide gaps", [](std::mt19937& rng, size_t n) {
         const size_t body = 4 * std::uniform_int_distribution<size_t>(1, 15)(rng);
         const size_t gap = std::uniform_int_distribution<size_t>(3, 70)(rng);
         return harness::BreakIntoLines(CleanText(rng, n * body / (body + gap)), body, WideGap(gap));
     }},
    {"sparse garbage, no \"=\"", [](std::mt19937& rng, size_t n) {
         std::string text = CleanText(rng, n);
         std::erase(text, '=');
         const std::string garbage = "\r\n\t -_.\x80\xff";
         for (int k = 0; k < 6 && !text.empty(); ++k) {
             text.insert(Anywhere(rng, n) % text.size(), 1, garbage[rng() % garbage.size()]);
         }
         return text;
     }},
    {"garbage everywhere", [](std::mt19937& rng, size_t n) { return harness::RandomGarbledText(rng, n, false); }},
    {"76-column lines with one late \"=\"", [](std::mt19937& rng, size_t n) {
         std::string text = harness::BreakIntoLines(CleanText(rng, n), 76, "\r\n");
         text[text.size() * 3 / 4 + rng() % (text.size() / 8 + 1)] = '=';
         return text;
     }},
    {"76-column lines, one broken by a stray character", [](std::mt19937& rng, size_t n) {
         std::string text = harness::BreakIntoLines(CleanText(rng, n), 76, "\r\n");
         text[Anywhere(rng, n) % text.size()] = static_cast<char>("!*~\x90"[rng() % 4]);
         return text;
     }},
};

TEST_P(KernelSuite, DecodeLongTextsOfEveryShape) {
    std::mt19937 rng(3);  // the same data for every set
    for (const TextShape& shape : kLongShapes) {
        for (int trial = 0; trial < 40; ++trial) {
            const size_t n = std::uniform_int_distribution<size_t>(400, 9000)(rng);
            const std::string text = shape.make(rng, n);
            ExpectDecodes(text, static_cast<size_t>(trial) % kAlignments,
                          std::string(shape.name) + ", trial " + std::to_string(trial));
            if (HasFatalFailure()) return;
        }
    }
}

// Output of more than 8 MiB is written with streaming stores where a set has
// them: the same bytes, at every shape.
TEST_P(KernelSuite, OutputLargeEnoughForStreamingStores) {
    std::mt19937 rng(4);
    // Past the threshold on both sides: the text for the encoder's streaming
    // stores, the decoded bytes (at most the decoder's capacity) for the
    // decoder's.
    const std::string bytes = harness::RandomBytes(rng, kvz::kernels::kStreamingOutputBytes + 5);
    for (const size_t alignment : {size_t{0}, size_t{3}}) {
        const std::string text = reference::Encode(bytes, 0, "");
        const harness::CodecRun encoded = harness::CodecEncode(bytes, 0, "", PlacementFor(alignment));
        ASSERT_SAME_BYTES(text, encoded.output) << "alignment=" << alignment;
        ASSERT_TRUE(encoded.guardsIntact);
        // The text (padded), in lines, and with garbage half-way.
        std::string garbled = text;
        garbled.insert(garbled.size() / 2, "\r\n*\xa0 ");
        // Streaming stores need aligned output: a destination at offset 0 of
        // its (16-byte aligned) allocation is aligned within a few blocks,
        // one at an odd offset never is, and takes the ordinary stores.
        for (const size_t destination : {size_t{0}, size_t{37}}) {
            for (const std::string& t : {text + "  ", harness::BreakIntoLines(text, 76, "\r\n"), garbled}) {
                const harness::CodecRun decoded = harness::CodecDecode(t, {alignment + 1, destination, kGuard});
                ASSERT_SAME_BYTES(bytes, decoded.output) << "alignment=" << alignment << " destination=" << destination
                                                 << " length=" << t.size();
                ASSERT_TRUE(decoded.guardsIntact);
            }
        }
    }
}

struct ObservedPair {
    reference::ObservedResult expected;
    std::vector<reference::Event> expectedEvents;
    harness::CodecRun actual;
    std::vector<reference::Event> actualEvents;
};

void ExpectSameRun(const ObservedPair& r, const std::string& what) {
    EXPECT_EQ(r.actualEvents, r.expectedEvents) << what << "\ncodec:     " << reference::ToString(r.actualEvents)
                                                << "\nreference: " << reference::ToString(r.expectedEvents);
    EXPECT_EQ(r.actual.count, r.expected.count) << what;
    EXPECT_SAME_BYTES(r.expected.output, r.actual.output) << what;
    EXPECT_TRUE(r.actual.guardsIntact) << what;
}

ObservedPair DecodeBoth(const std::string& text, const Observer& handlers, size_t alignment) {
    ObservedPair r;
    Observer referenceSide = handlers;
    r.expected = reference::DecodeObserved(text, referenceSide);
    r.expectedEvents = referenceSide.events();
    Observer codecSide = handlers;
    const harness::ObserverSink sink(codecSide);
    r.actual = harness::CodecDecode(text, PlacementFor(alignment), sink.sink());
    r.actualEvents = codecSide.events();
    return r;
}

ObservedPair EncodeBoth(const std::string& bytes, const BreakCase& c, const Observer& handlers, size_t alignment) {
    ObservedPair r;
    Observer referenceSide = handlers;
    r.expected = reference::EncodeObserved(bytes, c.p, c.breakString, referenceSide);
    r.expectedEvents = referenceSide.events();
    Observer codecSide = handlers;
    const harness::ObserverSink sink(codecSide);
    r.actual = harness::CodecEncode(bytes, c.p, c.breakString, PlacementFor(alignment), sink.sink());
    r.actualEvents = codecSide.events();
    return r;
}

// The whole run, the yield flag turned on half-way by a handler, then a stop
// at each checkpoint in turn (yielding at every other one).
template <typename Both>
void ExpectEveryStop(Both both, const std::string& what) {
    const ObservedPair full = both(Observer{});
    ExpectSameRun(full, what);
    const int checkpoints = static_cast<int>(full.expectedEvents.size()) - 2;
    Observer flipping;
    flipping.duringWorking = [checkpoints](Observer& o, int call) {
        if (call == checkpoints / 2) o.yieldFlag = !o.yieldFlag;
    };
    ExpectSameRun(both(flipping), what + ", yield flag set half-way");
    for (int k = 0; k < checkpoints; ++k) {
        Observer stopping;
        stopping.cancelAtWorkingCall = k;
        stopping.yieldFlag = k % 2 == 1;
        ExpectSameRun(both(stopping), what + ", stopped at checkpoint " + std::to_string(k));
    }
}

TEST_P(KernelSuite, ObservedDecodingStopsAtEveryCheckpoint) {
    std::mt19937 rng(5);  // the same data for every set
    size_t runs = 0;
    for (const TextShape& shape : kLongShapes) {
        for (int trial = 0; trial < 3; ++trial, ++runs) {
            const size_t n = std::uniform_int_distribution<size_t>(3 * 4096, 6 * 4096 + 100)(rng);
            const std::string text = shape.make(rng, n);
            ExpectEveryStop([&](const Observer& o) { return DecodeBoth(text, o, runs * 5 % kAlignments); },
                            std::string(shape.name) + ", trial " + std::to_string(trial));
        }
    }
}

// Long clean runs of whole groups with runs of other bytes between them, as
// text pasted together from several sources, a run of other bytes beginning
// at every multiple of 4096. A scan that reaches such a place through the
// clean run before it meets the checkpoint there; where it then stops, in
// the other bytes after it, it leaves the text at that very place for the
// run's loop to go on from, which must not meet the checkpoint again. The
// Working fractions only grow, event by event as the reference's.
std::string CleanRunsBetweenOtherBytes(std::mt19937& rng, size_t n) {
    std::string text;
    size_t alphabet = 0;  // alphabet characters so far
    const auto addOthers = [&](size_t width) {
        std::string others = WideGap(width);
        std::shuffle(others.begin(), others.end(), rng);
        text += others;
    };
    const auto addClean = [&](size_t length) {
        text += CleanText(rng, length);
        alphabet += length;
    };
    while (text.size() < n) {
        const size_t place = (text.size() / 4096 + 1) * 4096;
        const size_t run = 4 * std::uniform_int_distribution<size_t>(50, 1500)(rng);
        if (text.size() + run < place) {
            addClean(run);
            addOthers(std::uniform_int_distribution<size_t>(1, 300)(rng));
            continue;
        }
        // Whole groups up to the place: a few other bytes first where the
        // count would not come out even.
        const size_t uneven = (alphabet + place - text.size()) % 4;
        if (text.size() + uneven <= place) {
            addOthers(uneven);
            addClean(place - text.size());
        }
        addOthers(std::uniform_int_distribution<size_t>(260, 560)(rng));
    }
    return text;
}

TEST_P(KernelSuite, ObservedDecodingMeetsEachCheckpointOnce) {
    std::mt19937 rng(8);  // the same data for every set
    for (int trial = 0; trial < 12; ++trial) {
        const size_t n = std::uniform_int_distribution<size_t>(20000, 28000)(rng);
        const std::string text = CleanRunsBetweenOtherBytes(rng, n);
        const std::string what = "trial " + std::to_string(trial) + ", " + std::to_string(text.size()) + " characters";
        const ObservedPair r = DecodeBoth(text, Observer{}, static_cast<size_t>(trial) * 11 % kAlignments);
        std::vector<double> fractions;
        for (const reference::Event& e : r.actualEvents) {
            if (e.kind == reference::Event::Kind::kWorking) fractions.push_back(e.fraction);
        }
        for (size_t k = 1; k < fractions.size(); ++k) {
            ASSERT_LT(fractions[k - 1], fractions[k]) << what << ": Working events " << k - 1 << " and " << k
                                                      << "\ncodec: " << reference::ToString(r.actualEvents);
        }
        ExpectSameRun(r, what);
        if (HasFailure()) return;
    }
}

// Where the line and scan loops must work out for themselves whether a group
// begins at a multiple of 4096: text in lines (a body of whole groups, then
// a gap outside the alphabet) laid so that those multiples fall at a body's
// start, inside a body, at a gap's start and inside a gap, event by event
// against the reference. `lead` characters outside the alphabet come first,
// moving every line by as much.
struct LinedText {
    size_t body;
    size_t gap;
    size_t lead;
};

std::string LinedTextOf(const LinedText& shape, size_t n) {
    std::mt19937 rng(static_cast<unsigned>(shape.body * 1000 + shape.gap * 10 + shape.lead));
    const size_t lines = n / (shape.body + shape.gap) + 1;
    // Whole groups of three bytes: no "=" but at the very end.
    const std::string clean = reference::Encode(harness::RandomBytes(rng, lines * shape.body / 4 * 3), 0, "");
    return WideGap(shape.lead) + harness::BreakIntoLines(clean, shape.body, WideGap(shape.gap));
}

void ExpectCheckpointsOf(const std::vector<LinedText>& shapes) {
    for (size_t k = 0; k < shapes.size(); ++k) {
        const LinedText& shape = shapes[k];
        const std::string text = LinedTextOf(shape, 4 * 4096 + 300);
        const size_t alignment = k * 7 % kAlignments;
        ExpectEveryStop([&](const Observer& o) { return DecodeBoth(text, o, alignment); },
                        "body " + std::to_string(shape.body) + ", gap " + std::to_string(shape.gap) + ", lead " +
                            std::to_string(shape.lead));
    }
}

// Lines whose period divides 4096: with no lead, a body starts at every
// multiple of 4096; with a lead, each multiple falls at one and the same
// place of a line. Gaps of two (CR LF), four and eight.
TEST_P(KernelSuite, ObservedDecodingOfLinePeriodsThatDivide4096) {
    std::vector<LinedText> shapes;
    for (size_t period = 32; period <= 4096; period *= 2) {
        for (const size_t gap : {size_t{2}, size_t{4}, size_t{8}}) {
            for (const size_t lead : {size_t{0}, size_t{1}, gap, period - gap, period - gap / 2, period / 2}) {
                shapes.push_back({period - gap, gap, lead});
            }
        }
    }
    ExpectCheckpointsOf(shapes);
}

// Lines shorter than a block of every set, between gaps wider than a block
// of some: the scan gathers them across the multiples of 4096.
TEST_P(KernelSuite, ObservedDecodingOfShortLinesBetweenWideGaps) {
    std::vector<LinedText> shapes;
    for (const size_t body : {size_t{4}, size_t{8}, size_t{12}, size_t{20}, size_t{28}, size_t{44}, size_t{60}}) {
        for (const size_t gap : {size_t{5}, size_t{17}, size_t{33}, size_t{70}}) {
            for (const size_t lead : {size_t{0}, size_t{3}, gap}) shapes.push_back({body, gap, lead});
        }
    }
    ExpectCheckpointsOf(shapes);
}

// The usual 76-column CR LF lines, where the line that a multiple of 4096
// falls in breaks the shape: a character outside the alphabet just after the
// line's start or just after that multiple, or another break after it.
// Whether a group begins at the multiple is then up to that line's own
// characters, not to the shape of the lines before it.
TEST_P(KernelSuite, ObservedDecodingOfLinesThatBreakTheirShapeAtACheckpoint) {
    std::mt19937 rng(7);  // the same data for every set
    const std::string lined = harness::BreakIntoLines(CleanText(rng, 5 * 4096), 76, "\r\n");
    constexpr size_t kPeriod = 78;
    struct Flaw {
        const char* name;
        size_t (*at)(size_t lineStart, size_t place);  // the character replaced
        char with;
    };
    const Flaw flaws[] = {
        {"garbage after the line's start", [](size_t lineStart, size_t) { return lineStart + 1; }, '*'},
        {"garbage after the multiple", [](size_t lineStart, size_t place) { return std::min(place + 1, lineStart + 75); }, '*'},
        {"another break", [](size_t lineStart, size_t) { return lineStart + 76; }, ' '},
    };
    for (const Flaw& flaw : flaws) {
        std::string text = lined;
        for (size_t place = 4096; place < text.size(); place += 4096) {
            const size_t lineStart = place - place % kPeriod;
            text[flaw.at(lineStart, place)] = flaw.with;
        }
        ExpectEveryStop([&](const Observer& o) { return DecodeBoth(text, o, 3); }, flaw.name);
    }
}

// Lengths whose last checkpoint falls just before, at and after the last
// whole group, with every break case.
TEST_P(KernelSuite, ObservedEncodingStopsAtEveryCheckpoint) {
    std::mt19937 rng(6);  // the same data for every set
    const size_t lengths[] = {0, 1, 2, 3 * 4096 - 1, 3 * 4096, 3 * 4096 + 1, 3 * 3 * 4096 + 2, 4 * 3 * 4096};
    for (const size_t n : lengths) {
        const std::string bytes = harness::RandomBytes(rng, n);
        for (const BreakCase& c : kBreakCases) {
            const size_t alignment = (n + c.breakString.size()) % kAlignments;
            ExpectEveryStop([&](const Observer& o) { return EncodeBoth(bytes, c, o, alignment); },
                            "n=" + std::to_string(n) + " p=" + std::to_string(c.p));
        }
    }
}

// Run under an emulated processor (tests/cpus), the suite is told the set
// that processor must get.
TEST(ChosenSet, IsTheOneThisProcessorMustGet) {
    const char* expected = std::getenv("KVZ_EXPECTED_SET");
    if (expected == nullptr) GTEST_SKIP() << "no KVZ_EXPECTED_SET: not run under an emulated processor";
    EXPECT_STREQ(kernels::ActiveKernels().name, expected);
}

EVERY_SET_OF_THE_SUITE(KernelSuite);

}  // namespace
