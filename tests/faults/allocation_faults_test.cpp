// Memory the plug-in cannot have: the host failing to build the result
// string, and the scratch buffer refused (through the test-only plug-in whose
// allocator asks the host). Either way the method returns nil, leaves nothing
// allocated, and works again as soon as memory is there. A refused scratch
// buffer raises no event; a refused result string comes after a complete run.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "codec/sizes.h"
#include "tests/support/plugin_fixture.h"
#include "tests/faults/test_entry_points.h"

namespace faults {
using namespace plugin_testing;
using harness::TestBytes;
namespace {

enum class Method { kGlobalEncode, kGlobalDecode, kClassEncode, kClassDecode };

struct MethodCase {
    const char* name;
    Method method;
    std::string input;
};
void PrintTo(const MethodCase& c, std::ostream* os) { *os << c.name; }

// Inputs long enough for two checkpoints, so that a run has something to say.
const MethodCase kMethods[] = {
    {"EncodeBase64KVZ", Method::kGlobalEncode, TestBytes(3 * 4096 + 7)},
    {"DecodeBase64KVZ", Method::kGlobalDecode, reference::Encode(TestBytes(3 * 4096 + 7), 0, {})},
    {"EncodeBase64", Method::kClassEncode, TestBytes(3 * 4096 + 7)},
    {"DecodeBase64", Method::kClassDecode, reference::Encode(TestBytes(3 * 4096 + 7), 76, "\r\n")},
};
const char kBreak[] = "\r\n";

class AllocationFault : public PluginTest, public ::testing::WithParamInterface<MethodCase> {
protected:
    bool Encodes() const {
        return GetParam().method == Method::kGlobalEncode || GetParam().method == Method::kClassEncode;
    }
    bool Observed() const {
        return GetParam().method == Method::kClassEncode || GetParam().method == Method::kClassDecode;
    }

    HostString Call(Watched& w, HostString s, HostString breakString) {
        switch (GetParam().method) {
            case Method::kGlobalEncode: return host_->CallGlobalEncode(s, 76, breakString);
            case Method::kGlobalDecode: return host_->CallGlobalDecode(s);
            case Method::kClassEncode: return host_->CallClassEncode(w.object, s, 76, breakString);
            case Method::kClassDecode: return host_->CallClassDecode(w.object, s);
        }
        return nullptr;
    }

    std::string Expected() const {
        return Encodes() ? reference::Encode(GetParam().input, 76, kBreak) : reference::Decode(GetParam().input);
    }
    // The events of a complete run under w's handlers.
    std::vector<reference::Event> CompleteRun(const Watched& w) const {
        reference::Observer o = SameHandlers(w);
        if (Encodes()) {
            reference::EncodeObserved(GetParam().input, 76, kBreak, o);
        } else {
            reference::DecodeObserved(GetParam().input, o);
        }
        return o.events();
    }
};

using BuildStringFails = AllocationFault;

// Refused by the host, or its entry point not found: the same nil.
TEST_P(BuildStringFails, ReturnsNilAfterACompleteRunAndLeaksNothing) {
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing ? "REALBuildString not found" : "REALBuildString refuses");
        Watched& w = NewWatched();
        HostString s = Input(GetParam().input);
        HostString breakString = Input(kBreak);
        const size_t live = host_->LiveStrings();
        if (missing) {
            host_->FailLookups("REALBuildString", 1000);
        } else {
            host_->FailBuildStrings(standin::kAlways);
        }

        EXPECT_EQ(Take(Call(w, s, breakString)), std::nullopt);
        EXPECT_EQ(host_->FailedBuildStrings(), missing ? 0 : 1);
        EXPECT_EQ(host_->LiveStrings(), live);
        if (Observed()) {
            EXPECT_EQ(w.observer.events(), CompleteRun(w));
        }

        host_->ResetFaults();
        w.observer.ClearRecord();
        EXPECT_EQ(Take(Call(w, s, breakString)), Expected());
        EXPECT_EQ(host_->LiveStrings(), live);
        Load(KVZ_PLUGIN_PATH);
    }
}

INSTANTIATE_TEST_SUITE_P(EachMethod, BuildStringFails, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

// The same plug-in with the scratch allocator that asks the host first, in
// a host that answers its question.
class ScratchFails : public AllocationFault {
protected:
    void SetUp() override {
        ResetScratchCounts();
        Load(KVZ_FAILING_SCRATCH_PLUGIN_PATH);
    }
    void Loaded(standin::Host& host) override { AddTestEntryPoints(host); }
    void TearDown() override {
        AllocationFault::TearDown();
        ResetScratchCounts();
    }
};

TEST_P(ScratchFails, ReturnsNilWithNoEventAndLeaksNothing) {
    Watched& w = NewWatched();
    HostString s = Input(GetParam().input);
    HostString breakString = Input(kBreak);
    const size_t live = host_->LiveStrings();
    FailScratch(-1);

    EXPECT_EQ(Take(Call(w, s, breakString)), std::nullopt);
    EXPECT_EQ(FailedScratchRequests(), 1) << "the plug-in asked for scratch once, and was refused";
    EXPECT_EQ(w.observer.events(), std::vector<reference::Event>{}) << "no event without a scratch buffer";
    EXPECT_EQ(host_->BuildStringCalls(), 0);
    EXPECT_EQ(host_->LiveStrings(), live);

    FailScratch(0);
    EXPECT_EQ(Take(Call(w, s, breakString)), Expected());
    EXPECT_EQ(ScratchRequests(), 2);
    if (Observed()) {
        EXPECT_EQ(w.observer.events(), CompleteRun(w));
    }
    EXPECT_EQ(host_->LiveStrings(), live);
}

// The size checks at the 32-bit limit without gigabytes: a string record
// whose length is that of the longest input a method takes, over a few bytes
// of real text, and one byte longer. The longest asks for its scratch (of at
// most 2^31 - 1 bytes), which the host refuses before a byte of the text is
// read; one byte more is refused without asking. The limits suite runs the
// same lengths on real texts of gigabytes.
TEST_P(ScratchFails, TheLongestInputAsksForItsScratchAndOneByteMoreDoesNot) {
    Watched& w = NewWatched();
    HostString breakString = Input(kBreak);
    const int64_t longest = Encodes() ? kvz::MaxEncodableInput(76, sizeof kBreak - 1) : kvz::kMaxDecodableInput;
    const int64_t scratch = Encodes() ? kvz::EncodeBufferSize(longest, 76, sizeof kBreak - 1)
                                      : kvz::DecodeBufferSize(longest);
    ASSERT_GT(scratch, 0);
    ASSERT_LE(scratch, kvz::kMaxCount);
    unsigned char data[16] = {standin::kStringPrefixByte, 'Q', 'U', 'J', 'D'};

    for (const int64_t length : {longest, longest + 1}) {
        SCOPED_TRACE(length);
        ResetScratchCounts();
        FailScratch(-1);
        HostStringRecord record{1, static_cast<int32_t>(length), data};
        EXPECT_EQ(Take(Call(w, &record, breakString)), std::nullopt);
        EXPECT_EQ(ScratchRequests(), length == longest ? 1 : 0);
        EXPECT_EQ(LastScratchSize(), length == longest ? static_cast<uint64_t>(scratch) : 0u);
        EXPECT_EQ(record.length, length);
        EXPECT_EQ(w.observer.events(), std::vector<reference::Event>{});
        EXPECT_EQ(host_->BuildStringCalls(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EachMethod, ScratchFails, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace faults
