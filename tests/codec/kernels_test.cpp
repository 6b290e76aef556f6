// Every kernel set this CPU can run, made the active one in turn, against the
// reference: encoding and decoding at every length up to 400 and every
// source alignment within 64 bytes, and observed runs over a few times 4096
// characters, stopped at each checkpoint in turn. New kernel sets are picked
// up through AvailableKernel without changes here.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/kernels/kernels.h"
#include "tests/codec/codec_harness.h"
#include "tests/reference/reference_codec.h"

namespace {

namespace kernels = kvz::kernels;
using reference::Observer;

constexpr size_t kMaxLength = 400;
constexpr size_t kAlignments = 64;

class KernelAgreement : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        saved_ = &kernels::ActiveKernels();
        kernels::UseKernelsForTesting(kernels::AvailableKernel(GetParam()));
        ASSERT_EQ(&kernels::ActiveKernels(), &kernels::AvailableKernel(GetParam()));
    }
    void TearDown() override { kernels::UseKernelsForTesting(*saved_); }

private:
    const kernels::KernelSet* saved_ = nullptr;
};

struct BreakSettings {
    int32_t p;
    std::string breakString;
};

// Off, short lines, lines not a multiple of 4, long lines; break strings
// from empty to 60 bytes.
BreakSettings RandomBreakSettings(std::mt19937& rng) {
    BreakSettings s;
    switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
        case 0:
            s.p = std::uniform_int_distribution<int32_t>(-2, 0)(rng);
            break;
        case 1:
            s.p = std::uniform_int_distribution<int32_t>(1, 8)(rng);
            break;
        case 2:
            s.p = 76;
            break;
        default:
            s.p = std::uniform_int_distribution<int32_t>(1, 130)(rng);
            break;
    }
    const int kind = std::uniform_int_distribution<int>(0, 4)(rng);
    if (kind == 1) s.breakString = "\r\n";
    if (kind >= 2) s.breakString = codec_test::RandomBreakString(rng, kind == 4 ? 60 : 6);
    return s;
}

codec_test::Placement PlacementFor(size_t alignment) {
    return {alignment, (alignment * 37) % kAlignments};
}

TEST_P(KernelAgreement, EncodeEveryLengthAndAlignment) {
    std::mt19937 rng(1);  // the same data for every kernel set
    const std::string source = codec_test::RandomBytes(rng, kMaxLength);
    for (size_t n = 0; n <= kMaxLength; ++n) {
        const std::string bytes = source.substr(0, n);
        for (size_t alignment = 0; alignment < kAlignments; ++alignment) {
            const BreakSettings s = RandomBreakSettings(rng);
            const std::string expected = reference::Encode(bytes, s.p, s.breakString);
            const codec_test::CodecRun run = codec_test::CodecEncode(bytes, s.p, s.breakString, PlacementFor(alignment));
            ASSERT_EQ(run.output, expected) << "n=" << n << " alignment=" << alignment << " p=" << s.p
                                            << " b=" << s.breakString.size();
            ASSERT_EQ(run.count, static_cast<int32_t>(expected.size()));
        }
    }
}

// Clean text, possibly ending in "=" or cut inside a group; the same cut into
// CR LF lines; and text full of garbage, bytes 0x80-0xFF and stray "=".
std::vector<std::string> DecodeTexts(std::mt19937& rng, size_t n) {
    const std::string clean = reference::Encode(codec_test::RandomBytes(rng, (n * 3 + 3) / 4), 0, "").substr(0, n);
    const std::string lines = codec_test::BreakIntoLines(clean, 76, "\r\n").substr(0, n);
    return {clean, lines, codec_test::RandomGarbledText(rng, n, false), codec_test::RandomGarbledText(rng, n, true)};
}

TEST_P(KernelAgreement, DecodeEveryLengthAndAlignment) {
    std::mt19937 rng(2);  // the same data for every kernel set
    for (size_t n = 0; n <= kMaxLength; ++n) {
        for (const std::string& text : DecodeTexts(rng, n)) {
            const std::string expected = reference::Decode(text);
            for (size_t alignment = 0; alignment < kAlignments; ++alignment) {
                const codec_test::CodecRun run = codec_test::CodecDecode(text, PlacementFor(alignment));
                ASSERT_EQ(run.output, expected) << "n=" << n << " alignment=" << alignment << " text=" << text;
                ASSERT_EQ(run.count, static_cast<int32_t>(expected.size()));
            }
        }
    }
}

// Long runs of whole groups with an occasional character outside the
// alphabet: the shapes that make vector loops start and stop.
TEST_P(KernelAgreement, DecodeSparseGarbage) {
    std::mt19937 rng(3);  // the same data for every kernel set
    const std::string garbage = "\r\n\t -_.=\x80\xff";
    for (int trial = 0; trial < 300; ++trial) {
        const size_t n = std::uniform_int_distribution<size_t>(0, 2000)(rng);
        std::string text = reference::Encode(codec_test::RandomBytes(rng, n), 0, "");
        std::erase(text, '=');
        const int insertions = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int k = 0; k < insertions && !text.empty(); ++k) {
            const size_t at = std::uniform_int_distribution<size_t>(0, text.size())(rng);
            text.insert(at, 1, garbage[std::uniform_int_distribution<size_t>(0, garbage.size() - 1)(rng)]);
        }
        const std::string expected = reference::Decode(text);
        const codec_test::CodecRun run = codec_test::CodecDecode(text, PlacementFor(static_cast<size_t>(trial) % kAlignments));
        ASSERT_EQ(run.output, expected) << "trial " << trial << " text=" << text;
    }
}

struct ObservedPair {
    reference::ObservedResult expected;
    std::vector<reference::Event> expectedEvents;
    codec_test::CodecRun actual;
    std::vector<reference::Event> actualEvents;
};

void ExpectSameRun(const ObservedPair& r, const std::string& what) {
    EXPECT_EQ(r.actualEvents, r.expectedEvents) << what << "\ncodec:     " << reference::ToString(r.actualEvents)
                                                << "\nreference: " << reference::ToString(r.expectedEvents);
    EXPECT_EQ(r.actual.count, r.expected.count) << what;
    EXPECT_EQ(r.actual.output, r.expected.output) << what;
}

ObservedPair DecodeBoth(const std::string& text, const Observer& handlers, size_t alignment) {
    ObservedPair r;
    Observer referenceSide = handlers;
    r.expected = reference::DecodeObserved(text, referenceSide);
    r.expectedEvents = referenceSide.events();
    Observer codecSide = handlers;
    const codec_test::ObserverSink sink(codecSide);
    r.actual = codec_test::CodecDecode(text, PlacementFor(alignment), sink.sink());
    r.actualEvents = codecSide.events();
    return r;
}

ObservedPair EncodeBoth(const std::string& bytes, const BreakSettings& s, const Observer& handlers, size_t alignment) {
    ObservedPair r;
    Observer referenceSide = handlers;
    r.expected = reference::EncodeObserved(bytes, s.p, s.breakString, referenceSide);
    r.expectedEvents = referenceSide.events();
    Observer codecSide = handlers;
    const codec_test::ObserverSink sink(codecSide);
    r.actual = codec_test::CodecEncode(bytes, s.p, s.breakString, PlacementFor(alignment), sink.sink());
    r.actualEvents = codecSide.events();
    return r;
}

// Runs the text through, then again stopping at each checkpoint in turn,
// with the yield flag on and set by a handler half-way.
void CheckObservedDecoding(const std::string& text, size_t alignment, const std::string& what) {
    Observer plain;
    const ObservedPair full = DecodeBoth(text, plain, alignment);
    ExpectSameRun(full, what);
    const int checkpoints = static_cast<int>(full.expectedEvents.size()) - 2;

    Observer flipping;
    flipping.duringWorking = [checkpoints](Observer& o, int call) {
        if (call == checkpoints / 2) o.yieldFlag = !o.yieldFlag;
    };
    ExpectSameRun(DecodeBoth(text, flipping, alignment), what + ", yield flag set half-way");

    for (int k = 0; k < checkpoints; ++k) {
        Observer stopping;
        stopping.cancelAtWorkingCall = k;
        stopping.yieldFlag = k % 2 == 1;
        ExpectSameRun(DecodeBoth(text, stopping, alignment), what + ", stopped at checkpoint " + std::to_string(k));
    }
}

TEST_P(KernelAgreement, ObservedDecodingOfGarbledText) {
    std::mt19937 rng(4);  // the same data for every kernel set
    for (int trial = 0; trial < 12; ++trial) {
        const size_t n = std::uniform_int_distribution<size_t>(3 * 4096, 6 * 4096 + 100)(rng);
        std::string text;
        switch (trial % 4) {
            case 0:  // clean, so every multiple of 4096 is a checkpoint
                text = reference::Encode(codec_test::RandomBytes(rng, n * 3 / 4), 0, "");
                break;
            case 1:  // 76-character CR LF lines
                text = reference::Encode(codec_test::RandomBytes(rng, n * 3 / 4), 76, "\r\n");
                break;
            case 2:  // garbage everywhere, no "="
                text = codec_test::RandomGarbledText(rng, n, false);
                break;
            default:  // garbage and one "=" somewhere late, which ends the run there
                text = codec_test::RandomGarbledText(rng, n, false);
                text[std::uniform_int_distribution<size_t>(n / 2, n - 1)(rng)] = '=';
                break;
        }
        CheckObservedDecoding(text, static_cast<size_t>(trial) * 5 % kAlignments, "trial " + std::to_string(trial));
    }
}

TEST_P(KernelAgreement, ObservedEncoding) {
    std::mt19937 rng(5);  // the same data for every kernel set
    const size_t lengths[] = {0, 1, 2, 3 * 4096 - 1, 3 * 4096, 3 * 4096 + 1, 3 * 3 * 4096 + 2, 4 * 3 * 4096};
    for (const size_t n : lengths) {
        const std::string bytes = codec_test::RandomBytes(rng, n);
        const BreakSettings s = RandomBreakSettings(rng);
        const size_t alignment = n % kAlignments;
        const std::string what = "n=" + std::to_string(n) + " p=" + std::to_string(s.p);
        const ObservedPair full = EncodeBoth(bytes, s, Observer{}, alignment);
        ExpectSameRun(full, what);
        const int checkpoints = static_cast<int>(full.expectedEvents.size()) - 2;
        for (int k = 0; k < checkpoints; ++k) {
            Observer stopping;
            stopping.cancelAtWorkingCall = k;
            stopping.yieldFlag = k % 2 == 0;
            ExpectSameRun(EncodeBoth(bytes, s, stopping, alignment), what + ", stopped at checkpoint " + std::to_string(k));
        }
    }
}

std::string KernelName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name = kernels::AvailableKernel(info.param).name;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name + "_" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(EveryAvailableKernel, KernelAgreement,
                         ::testing::Range(size_t{0}, kernels::AvailableKernelCount()), KernelName);

}  // namespace
