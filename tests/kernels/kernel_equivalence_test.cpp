// Each kernel set must give exactly the output of the portable set, at every
// length and alignment, and must leave the bytes around its buffers alone.
// Observed runs must report the same checkpoints, which shows that a vector
// decoder ends its steps exactly where the group rules put them.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/kernels/kernels.h"

namespace {

using kvz::kernels::AvailableKernel;
using kvz::kernels::AvailableKernelCount;
using kvz::kernels::KernelSet;
using Bytes = std::vector<unsigned char>;

constexpr size_t kMaxLength = 500;
constexpr size_t kAlignments = 32;
constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

// Restores the chosen kernel set after each test.
class KernelSets : public ::testing::Test {
protected:
    void TearDown() override { kvz::kernels::UseKernelsForTesting(AvailableKernel(AvailableKernelCount() - 1)); }
    static void Use(const KernelSet& set) { kvz::kernels::UseKernelsForTesting(set); }
};

// A buffer with guard bytes on both sides, placed at a chosen alignment.
struct Guarded {
    Bytes storage;
    size_t offset;
    size_t size;
    Guarded(size_t size, size_t alignment) : storage(size + alignment + 2 * kGuard, kGuardByte), offset(kGuard + alignment), size(size) {}
    unsigned char* data() { return storage.data() + offset; }
    bool GuardsIntact() const {
        for (size_t k = 0; k < storage.size(); ++k) {
            if ((k < offset || k >= offset + size) && storage[k] != kGuardByte) return false;
        }
        return true;
    }
};

struct BreakCase {
    int32_t position;
    std::string breakString;
};

const BreakCase kBreakCases[] = {
    {0, ""}, {76, "\r\n"}, {4, "\r\n"}, {1, "\n"}, {77, "abc"}, {8, "twenty-byte-break!!!"},
    {32, "|"}, {64, "\r\n"}, {12, "\r\n"}, {100, "#"}, {40, "seventeen bytes.."},
    {68, "\n"}, {96, "\r\n"},  // the shortest and longest lines encoded as three blocks
};

Bytes RandomBytes(size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<unsigned char>(rng());
    return b;
}

Bytes Encode(const Bytes& source, size_t alignment, const BreakCase& c, bool* guardsIntact) {
    const auto n = static_cast<int32_t>(source.size());
    const auto b = static_cast<int32_t>(c.breakString.size());
    Guarded in(source.size(), alignment);
    if (!source.empty()) std::memcpy(in.data(), source.data(), source.size());
    Guarded out(static_cast<size_t>(kvz::EncodedLength(n, c.position, b)), alignment);
    const int32_t count = kvz::Base64EncodeBytes(in.data(), n, out.data(), c.position,
                                                 reinterpret_cast<const unsigned char*>(c.breakString.data()), b);
    *guardsIntact = out.GuardsIntact();
    return Bytes(out.data(), out.data() + count);
}

Bytes Decode(const Bytes& text, size_t alignment, bool* guardsIntact) {
    const auto n = static_cast<int32_t>(text.size());
    Guarded in(text.size(), alignment);
    if (!text.empty()) std::memcpy(in.data(), text.data(), text.size());
    Guarded out(static_cast<size_t>(kvz::DecodedCapacity(n)), alignment);
    const int32_t count = kvz::Base64DecodeText(in.data(), n, out.data());
    *guardsIntact = out.GuardsIntact() && in.GuardsIntact();
    return Bytes(out.data(), out.data() + count);
}

TEST_F(KernelSets, PortableComesFirstAndEverySetHasAllKernels) {
    ASSERT_GE(AvailableKernelCount(), 1u);
    EXPECT_STREQ(AvailableKernel(0).name, "portable");
    for (size_t k = 0; k < AvailableKernelCount(); ++k) {
        const KernelSet& set = AvailableKernel(k);
        EXPECT_NE(set.encodeGroups, nullptr) << set.name;
        EXPECT_NE(set.encodeLines, nullptr) << set.name;
        EXPECT_NE(set.decodeGroups, nullptr) << set.name;
    }
    EXPECT_EQ(&kvz::kernels::ActiveKernels(), &AvailableKernel(AvailableKernelCount() - 1));
}

TEST_F(KernelSets, EncodeMatchesPortableAtEveryLengthAlignmentAndBreak) {
    std::mt19937 rng(7);
    const Bytes source = RandomBytes(kMaxLength, rng);
    for (const BreakCase& c : kBreakCases) {
        for (size_t n = 0; n <= kMaxLength; ++n) {
            const Bytes input(source.begin(), source.begin() + static_cast<ptrdiff_t>(n));
            bool intact = false;
            Use(AvailableKernel(0));
            const Bytes expected = Encode(input, 0, c, &intact);
            for (size_t k = 1; k < AvailableKernelCount(); ++k) {
                Use(AvailableKernel(k));
                for (size_t a = 0; a < kAlignments; ++a) {
                    const Bytes got = Encode(input, a, c, &intact);
                    ASSERT_EQ(got, expected) << AvailableKernel(k).name << " n=" << n << " align=" << a
                                             << " p=" << c.position << " b=" << c.breakString.size();
                    ASSERT_TRUE(intact) << AvailableKernel(k).name << " wrote outside its output, n=" << n;
                }
            }
        }
    }
}

// The streaming variants (used for output beyond the caches) write the same
// bytes as their sets, at every alignment of the destination.
TEST_F(KernelSets, StreamingVariantsEncodeTheSameBytes) {
    std::mt19937 rng(17);
    const Bytes source = RandomBytes(3 * 1200, rng);
    Bytes expected(4 * 1200);
    kvz::kernels::kPortableKernels.encodeGroups(source.data(), 1200, expected.data());
    size_t tested = 0;
    for (size_t k = 0; k < AvailableKernelCount(); ++k) {
        const KernelSet* streaming = AvailableKernel(k).streaming;
        if (streaming == nullptr) continue;
        ++tested;
        for (size_t groups : {0u, 1u, 63u, 64u, 65u, 72u, 100u, 1199u, 1200u}) {
            for (size_t a = 0; a < kAlignments; ++a) {
                Guarded out(groups * 4, a);
                streaming->encodeGroups(source.data(), groups, out.data());
                ASSERT_TRUE(std::equal(out.data(), out.data() + groups * 4, expected.begin()))
                    << streaming->name << " groups=" << groups << " align=" << a;
                ASSERT_TRUE(out.GuardsIntact()) << streaming->name;
            }
        }
    }
    if (AvailableKernelCount() > 1) {
        EXPECT_GT(tested, 0u);
    }
}

// Text shapes a decoder meets: clean, lines, scattered garbage of every kind
// (never "="), and "=" in every place of a group.
Bytes MakeText(size_t n, int shape, std::mt19937& rng) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const char kJunk[] = " \t\r\n!\"#$%&'()*,-.:;<>?@[\\]^_`{|}~";
    // Shape 7: 76-column CR LF lines where one gap in four is another pair:
    // swapped, with a "=", with an alphabet character, or with a high byte.
    static const char* const kOtherGaps[] = {"\n\r", "\r=", "=\n", "\rA", "Z\n", "\r\x80", "  ", "\r\r"};
    const char* gap = "\r\n";
    Bytes t;
    t.reserve(n);
    while (t.size() < n) {
        const unsigned r = rng() % 100;
        unsigned char c = static_cast<unsigned char>(kAlphabet[rng() % 64]);
        switch (shape) {
            case 0: break;
            case 1: if (t.size() % 78 == 76) c = '\r'; else if (t.size() % 78 == 77) c = '\n'; break;
            case 2: if (r < 10) c = (rng() & 1) ? static_cast<unsigned char>(kJunk[rng() % (sizeof kJunk - 1)]) : static_cast<unsigned char>(0x80 + rng() % 128); break;
            case 3: if (r < 50) c = static_cast<unsigned char>(rng()); if (c == '=') c = ' '; break;
            case 4: if (r < 2) c = '='; break;
            case 5: if (r < 1) c = '='; else if (r < 20) c = static_cast<unsigned char>(rng()); break;
            case 7:
                if (t.size() % 78 == 76) gap = r < 25 ? kOtherGaps[rng() % 8] : "\r\n";
                if (t.size() % 78 >= 76) c = static_cast<unsigned char>(gap[t.size() % 78 - 76]);
                break;
            default: c = static_cast<unsigned char>(rng()); break;
        }
        t.push_back(c);
    }
    return t;
}

TEST_F(KernelSets, DecodeMatchesPortableAtEveryLengthAlignmentAndShape) {
    std::mt19937 rng(11);
    for (int shape = 0; shape <= 7; ++shape) {
        for (int variant = 0; variant < 3; ++variant) {
            const Bytes text = MakeText(kMaxLength, shape, rng);
            for (size_t n = 0; n <= kMaxLength; ++n) {
                const Bytes input(text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
                bool intact = false;
                Use(AvailableKernel(0));
                const Bytes expected = Decode(input, 0, &intact);
                for (size_t k = 1; k < AvailableKernelCount(); ++k) {
                    Use(AvailableKernel(k));
                    for (size_t a = 0; a < kAlignments; a += (shape == 0 ? 1 : 3)) {
                        const Bytes got = Decode(input, a, &intact);
                        ASSERT_EQ(got, expected) << AvailableKernel(k).name << " shape=" << shape << " n=" << n << " align=" << a;
                        ASSERT_TRUE(intact) << AvailableKernel(k).name << " wrote outside its output, n=" << n;
                    }
                }
            }
        }
    }
}

TEST_F(KernelSets, DecodeOfLongTextsMatchesPortable) {
    std::mt19937 rng(5);
    for (int shape = 0; shape <= 7; ++shape) {
        for (size_t n : {4095u, 4096u, 4097u, 20000u, 70001u}) {
            const Bytes text = MakeText(n, shape, rng);
            bool intact = false;
            Use(AvailableKernel(0));
            const Bytes expected = Decode(text, 0, &intact);
            for (size_t k = 1; k < AvailableKernelCount(); ++k) {
                Use(AvailableKernel(k));
                EXPECT_EQ(Decode(text, 5, &intact), expected) << AvailableKernel(k).name << " shape=" << shape << " n=" << n;
                EXPECT_TRUE(intact);
            }
        }
    }
}

// The streaming variants' decoders (which only large runs use) against the
// set's own: clean text, lines and garbage, at every output placement, the
// steps that meet checkpoints included. Steps may stop at different places
// (either may leave more to the driver); each must be a valid step, giving
// the portable bytes of what it consumed, and the checkpoints both passed
// must agree.
TEST_F(KernelSets, StreamingVariantsDecodeTheSameSteps) {
    std::mt19937 rng(19);
    size_t tested = 0;
    for (size_t k = 0; k < AvailableKernelCount(); ++k) {
        const KernelSet& set = AvailableKernel(k);
        const KernelSet* streaming = set.streaming;
        if (streaming == nullptr) continue;
        ++tested;
        for (int shape : {0, 1, 2, 7}) {
            const Bytes text = MakeText(3000, shape, rng);
            // The bytes of text[0, consumed) by the rules (the portable set
            // through the driver), which the step must have written.
            Use(AvailableKernel(0));
            auto validStep = [&](const kvz::kernels::DecodeStep& step, const unsigned char* written) {
                const auto consumed = static_cast<int32_t>(step.consumed);
                Bytes expected(static_cast<size_t>(kvz::DecodedCapacity(consumed)) + 1);
                const auto count = static_cast<size_t>(kvz::Base64DecodeText(text.data(), consumed, expected.data()));
                return count == step.written && step.written % 3 == 0 &&
                       std::equal(written, written + step.written, expected.begin());
            };
            for (size_t n : {0u, 31u, 128u, 200u, 257u, 1000u, 3000u}) {
                for (size_t a = 0; a < kAlignments; ++a) {
                    const size_t capacity = static_cast<size_t>(kvz::DecodedCapacity(static_cast<int32_t>(n)));
                    Guarded got(capacity, a);
                    const kvz::kernels::DecodeStep g = streaming->decodeGroups(text.data(), n, got.data(), capacity);
                    ASSERT_TRUE(validStep(g, got.data())) << streaming->name << " shape=" << shape << " n=" << n << " align=" << a;
                    // Clean text is decoded to its end.
                    if (shape == 0 && n >= 4) {
                        ASSERT_EQ(g.consumed, n / 4 * 4) << streaming->name << " n=" << n << " align=" << a;
                    }
                    ASSERT_TRUE(got.GuardsIntact()) << streaming->name;
                    if (set.decodeObserved == nullptr) continue;
                    ASSERT_NE(streaming->decodeObserved, nullptr) << streaming->name;
                    std::vector<size_t> expectedIndices;
                    std::vector<size_t> gotIndices;
                    auto record = [](void* c, size_t index) noexcept {
                        static_cast<std::vector<size_t>*>(c)->push_back(index);
                        return false;
                    };
                    // A base that puts checkpoints inside these short texts.
                    const size_t base = 4096 - 100;
                    const kvz::kernels::DecodeStep eo =
                        set.decodeObserved(text.data(), n, got.data(), capacity, {base, &expectedIndices, record});
                    const kvz::kernels::DecodeStep go =
                        streaming->decodeObserved(text.data(), n, got.data(), capacity, {base, &gotIndices, record});
                    ASSERT_TRUE(validStep(go, got.data())) << streaming->name << " observed, shape=" << shape << " n=" << n;
                    const size_t passed = base + std::min(go.consumed, eo.consumed);
                    std::erase_if(expectedIndices, [passed](size_t index) { return index > passed; });
                    std::erase_if(gotIndices, [passed](size_t index) { return index > passed; });
                    ASSERT_EQ(gotIndices, expectedIndices) << streaming->name << " shape=" << shape << " n=" << n;
                    ASSERT_TRUE(got.GuardsIntact()) << streaming->name;
                }
            }
        }
    }
    if (AvailableKernelCount() > 1) {
        EXPECT_GT(tested, 0u);
    }
}

// A step that meets checkpoints reports exactly those where a group of the
// text begins, past its start and within what it consumed (the driver
// reports the one where it ends, if the step does not). The bases put
// checkpoints in the first lines, where a line loop's first run is a
// single line, and at later phases of lines and blocks.
TEST_F(KernelSets, ObservedStepsReportWhereGroupsBegin) {
    std::mt19937 rng(23);
    size_t tested = 0;
    for (size_t k = 0; k < AvailableKernelCount(); ++k) {
        for (const KernelSet* set : {&AvailableKernel(k), AvailableKernel(k).streaming}) {
            if (set == nullptr || set->decodeObserved == nullptr) continue;
            ++tested;
            for (int shape : {0, 1, 2}) {  // the shapes without a "=", which would end a step early
                const Bytes text = MakeText(9000, shape, rng);
                // Where a group begins: after a fourth alphabet character.
                std::vector<bool> groupBegins(text.size() + 1, false);
                for (size_t i = 0, alphabet = 0; i < text.size(); ++i) {
                    if (std::isalnum(text[i]) != 0 || text[i] == '+' || text[i] == '/') {
                        groupBegins[i + 1] = ++alphabet % 4 == 0;
                    }
                }
                // In lines of 76: a group of the second line, its end, a
                // character inside a group; then later phases.
                for (size_t before : {size_t{98}, size_t{154}, size_t{80}, size_t{2000}, size_t{4095}}) {
                    const size_t base = 4096 - before;
                    const size_t capacity = static_cast<size_t>(kvz::DecodedCapacity(static_cast<int32_t>(text.size())));
                    Guarded out(capacity, 5);
                    std::vector<size_t> reported;
                    auto record = [](void* c, size_t index) noexcept {
                        static_cast<std::vector<size_t>*>(c)->push_back(index);
                        return false;
                    };
                    const kvz::kernels::DecodeStep step =
                        set->decodeObserved(text.data(), text.size(), out.data(), capacity, {base, &reported, record});
                    ASSERT_FALSE(step.halted);
                    std::vector<size_t> expected;
                    for (size_t c = before; c < step.consumed; c += 4096) {
                        if (groupBegins[c]) expected.push_back(base + c);
                    }
                    std::erase(reported, base + step.consumed);
                    EXPECT_EQ(reported, expected) << set->name << " shape=" << shape << " base=" << base;
                    EXPECT_GT(step.consumed, 4096u + before) << set->name << " shape=" << shape;
                    ASSERT_TRUE(out.GuardsIntact()) << set->name;
                }
            }
        }
    }
    if (AvailableKernelCount() > 1) {
        EXPECT_GT(tested, 0u);
    }
}

// The decoding contract itself, kernel by kernel: a step ends right after a
// group's fourth alphabet character, passes over no "=", reads only its span
// and gives the bytes of the alphabet characters it consumed.
TEST_F(KernelSets, DecodeStepsEndRightAfterAGroup) {
    std::mt19937 rng(13);
    for (int shape = 0; shape <= 7; ++shape) {
        for (size_t n = 0; n <= kMaxLength; n += 7) {
            const Bytes text = MakeText(n, shape, rng);
            for (size_t k = 0; k < AvailableKernelCount(); ++k) {
                const KernelSet& set = AvailableKernel(k);
                Guarded out(n, 3);
                const kvz::kernels::DecodeStep step = set.decodeGroups(text.data(), n, out.data(), n);
                ASSERT_LE(step.consumed, n);
                ASSERT_TRUE(out.GuardsIntact()) << set.name;
                std::string chars;
                for (size_t j = 0; j < step.consumed; ++j) {
                    ASSERT_NE(text[j], '=') << set.name << " passed over a pad, shape=" << shape;
                    if (std::isalnum(text[j]) || text[j] == '+' || text[j] == '/') chars.push_back(static_cast<char>(text[j]));
                }
                ASSERT_EQ(chars.size() % 4, 0u) << set.name;
                ASSERT_EQ(step.written, chars.size() / 4 * 3) << set.name;
                if (step.consumed > 0) {
                    const unsigned char last = text[step.consumed - 1];
                    ASSERT_TRUE(std::isalnum(last) || last == '+' || last == '/') << set.name << " shape=" << shape << " n=" << n;
                }
                // Both ways of decoding the consumed characters agree.
                Bytes clean(chars.begin(), chars.end());
                bool intact = false;
                Use(AvailableKernel(0));
                const Bytes expected = Decode(clean, 0, &intact);
                ASSERT_EQ(Bytes(out.data(), out.data() + step.written), expected) << set.name;
            }
        }
    }
}

// Everything an observed run tells its sink, in order.
struct Recorder {
    std::vector<std::string> events;
    int stopAt = 0;  // the working call (counted from 1) that stops the run; 0: none
    int workingCalls = 0;
    static void Start(void* c) noexcept { static_cast<Recorder*>(c)->events.push_back("start"); }
    static bool Working(void* c, double f) noexcept {
        auto* r = static_cast<Recorder*>(c);
        r->events.push_back("working " + std::to_string(f));
        return ++r->workingCalls == r->stopAt;
    }
    static void Finished(void* c, bool canceled) noexcept {
        static_cast<Recorder*>(c)->events.push_back(canceled ? "finished true" : "finished false");
    }
    kvz::ProgressSink Sink() { return {this, Start, Working, Finished, nullptr, nullptr}; }
};

// Lengths with a checkpoint at the very end (where none may be reported) or
// just before it, and others where checkpoints fall at every phase of the
// groups and lines.
TEST_F(KernelSets, ObservedRunsReportTheSameCheckpoints) {
    std::mt19937 rng(3);
    for (int shape = 0; shape <= 7; ++shape) {
        for (size_t length : {size_t{3 * 4096 * 4 + 123}, size_t{3 * 4096}, size_t{4 * 4096}, size_t{5 * 4096},
                              size_t{6 * 4096}, size_t{7 * 4096}, size_t{8 * 4096}, size_t{5 * 4096 + 1},
                              size_t{7 * 4096 - 2}, size_t{20000 + rng() % 20000}, size_t{20000 + rng() % 20000}}) {
            const Bytes text = MakeText(length, shape, rng);
            const auto n = static_cast<int32_t>(text.size());
            Bytes expected;
            std::vector<std::string> expectedEvents;
            for (size_t k = 0; k < AvailableKernelCount(); ++k) {
                Use(AvailableKernel(k));
                Recorder r;
                const kvz::ProgressSink sink = r.Sink();
                Bytes out(static_cast<size_t>(kvz::DecodedCapacity(n)));
                const int32_t count = kvz::Base64DecodeText(text.data(), n, out.data(), &sink);
                out.resize(static_cast<size_t>(count));
                // Plain and observed runs give the same bytes.
                Bytes plain(static_cast<size_t>(kvz::DecodedCapacity(n)));
                plain.resize(static_cast<size_t>(kvz::Base64DecodeText(text.data(), n, plain.data())));
                EXPECT_EQ(out, plain) << AvailableKernel(k).name << " shape=" << shape;
                if (k == 0) {
                    expected = out;
                    expectedEvents = r.events;
                    EXPECT_GE(r.events.size(), 3u);
                    // Text without breaks has a group beginning at every
                    // multiple of 4096.
                    if (shape == 0) {
                        EXPECT_EQ(r.events.size(), 2 + (text.size() + 4095) / 4096);
                    }
                } else {
                    EXPECT_EQ(out, expected) << AvailableKernel(k).name << " shape=" << shape << " length=" << length;
                    EXPECT_EQ(r.events, expectedEvents) << AvailableKernel(k).name << " shape=" << shape << " length=" << length;
                }
            }
        }
    }
}

// Sources whose groups end just before a checkpoint, on it (the last one is
// then the driver's, before the partial group) and after it.
TEST_F(KernelSets, ObservedEncodingGivesThePlainTextAndCheckpoints) {
    std::mt19937 rng(9);
    for (size_t size : {size_t{3 * 4096 * 3 + 5}, size_t{3 * 4096 * 4}, size_t{3 * 4096 * 4 + 1}, size_t{3 * 4096 * 4 - 1}}) {
    const Bytes source = RandomBytes(size, rng);
    const auto n = static_cast<int32_t>(source.size());
    for (const BreakCase& c : kBreakCases) {
        const auto b = static_cast<int32_t>(c.breakString.size());
        const auto* breakBytes = reinterpret_cast<const unsigned char*>(c.breakString.data());
        const auto length = static_cast<size_t>(kvz::EncodedLength(n, c.position, b));
        Use(AvailableKernel(0));
        Bytes expected(length);
        ASSERT_EQ(static_cast<size_t>(kvz::Base64EncodeBytes(source.data(), n, expected.data(), c.position, breakBytes, b)), length);
        std::vector<std::string> expectedEvents;
        for (size_t k = 0; k < AvailableKernelCount(); ++k) {
            Use(AvailableKernel(k));
            Recorder r;
            const kvz::ProgressSink sink = r.Sink();
            Bytes out(length);
            ASSERT_EQ(static_cast<size_t>(kvz::Base64EncodeBytes(source.data(), n, out.data(), c.position, breakBytes, b, &sink)), length);
            EXPECT_EQ(out, expected) << AvailableKernel(k).name << " p=" << c.position;
            if (k == 0) {
                expectedEvents = r.events;
                // Start, a checkpoint before every group 4096k, finished.
                const size_t groups = (size + 2) / 3;
                EXPECT_EQ(r.events.size(), 3 + (groups - 1) / 4096);
            } else {
                EXPECT_EQ(r.events, expectedEvents) << AvailableKernel(k).name << " p=" << c.position << " size=" << size;
            }
        }
    }
    }
}

// A run told to stop at its second or fifth checkpoint reports the same
// events with every kernel set and gives no result, whether the checkpoint
// is met by the driver or inside a set's own loops.
TEST_F(KernelSets, StoppedRunsEndAtTheSameCheckpoint) {
    std::mt19937 rng(21);
    const Bytes source = RandomBytes(3 * 4096 * 6 + 2, rng);
    const auto n = static_cast<int32_t>(source.size());
    // Runs `run(sink)` with every kernel set, stopping at the checkpoint
    // `stopAt`: no result, and the portable set's events.
    auto expectSameStop = [](int stopAt, const std::string& what, auto run) {
        std::vector<std::string> expectedEvents;
        for (size_t k = 0; k < AvailableKernelCount(); ++k) {
            kvz::kernels::UseKernelsForTesting(AvailableKernel(k));
            Recorder r;
            r.stopAt = stopAt;
            const kvz::ProgressSink sink = r.Sink();
            EXPECT_EQ(run(&sink), 0) << AvailableKernel(k).name << " " << what;
            ASSERT_FALSE(r.events.empty());
            EXPECT_EQ(r.events.back(), "finished true") << AvailableKernel(k).name << " " << what;
            if (k == 0) expectedEvents = r.events;
            EXPECT_EQ(r.events, expectedEvents) << AvailableKernel(k).name << " " << what;
        }
    };
    for (int stopAt : {2, 5}) {
        for (const BreakCase& c : kBreakCases) {
            const auto b = static_cast<int32_t>(c.breakString.size());
            const auto* breakBytes = reinterpret_cast<const unsigned char*>(c.breakString.data());
            Bytes out(static_cast<size_t>(kvz::EncodedLength(n, c.position, b)));
            expectSameStop(stopAt, "p=" + std::to_string(c.position), [&](const kvz::ProgressSink* sink) {
                return kvz::Base64EncodeBytes(source.data(), n, out.data(), c.position, breakBytes, b, sink);
            });
        }
        for (int shape : {0, 1, 2, 3}) {  // the shapes without a "=", which would end them early
            const Bytes text = MakeText(40 * 4096 + 77, shape, rng);
            const auto length = static_cast<int32_t>(text.size());
            Bytes out(static_cast<size_t>(kvz::DecodedCapacity(length)));
            expectSameStop(stopAt, "shape=" + std::to_string(shape), [&](const kvz::ProgressSink* sink) {
                return kvz::Base64DecodeText(text.data(), length, out.data(), sink);
            });
        }
    }
}

}  // namespace
