// Every kernel set with its spans against inaccessible pages: the input
// ending right where one begins and the output too, then both starting right
// after one, at every length from 0 to several of the largest set's blocks
// (a step of the AVX-512 decoder is 256 characters, a block of its encoder
// 48 bytes loaded as 64). A masked load, a short tail or a last block that
// reaches one byte past its span ends the program; a wrong byte fails
// against the reference codec. Each run goes once through the set's
// descriptor and once through the public calls, whose short inputs take
// paths of their own. The cases are the drivers' paths that reach a set's
// loads and stores: encoding without breaks, in the usual lines, in lines of
// one group (the spread loop), in odd and short lines and with a long break;
// decoding clean, padded, lined text, text with other bytes and text with a
// "=" half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/base64.h"
#include "codec/kernel_set.h"
#include "codec/sizes.h"
#include "standin/platform.h"
#include "tests/kernels/kernel_suite.h"
#include "tests/reference/reference_codec.h"
#include "tests/support/test_data.h"
#include "same_bytes.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif
#endif

namespace {

namespace kernels = kvz::kernels;
using standin::platform::GuardedSpan;

// Under valgrind every length up to a few blocks of each set, then a stride
// prime to every block size: the emulated AVX-512 set runs there many times
// slower.
size_t LengthStride(size_t length) {
#ifdef RUNNING_ON_VALGRIND
    if (RUNNING_ON_VALGRIND && length > 160) return 7;
#endif
    (void)length;
    return 1;
}

enum class Where { kEndsAtGuard, kStartsAfterGuard };

const char* NameOf(Where where) { return where == Where::kEndsAtGuard ? "ending at" : "starting after"; }

// Accessible bytes between two inaccessible pages, reused by every run of a
// test: spans of up to `capacity` bytes end right where the second begins or
// start right where the first ends.
class GuardedBytes {
public:
    explicit GuardedBytes(size_t capacity) {
        unsigned char* const data = standin::platform::MapBeforeGuardPage(capacity, &span_);
        if (data != nullptr) end_ = data + capacity;
    }
    ~GuardedBytes() { standin::platform::UnmapGuarded(span_); }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    bool mapped() const { return end_ != nullptr; }
    unsigned char* At(Where where, size_t n) const { return where == Where::kEndsAtGuard ? end_ - n : span_.first; }
    unsigned char* Holding(Where where, std::string_view bytes) const {
        unsigned char* const at = At(where, bytes.size());
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        return at;
    }

private:
    GuardedSpan span_;
    unsigned char* end_ = nullptr;
};

// The destination of `size` bytes, each byte where the run must write
// `expected` made to differ from it first, so that a byte left unwritten
// fails too.
unsigned char* PreparedDestination(const GuardedBytes& out, Where where, size_t size, std::string_view expected) {
    unsigned char* const at = out.At(where, size);
    for (size_t k = 0; k < size; ++k) {
        at[k] = k < expected.size() ? static_cast<unsigned char>(~static_cast<unsigned char>(expected[k])) : 0x5A;
    }
    return at;
}

bool Wrote(const unsigned char* destination, size_t count, std::string_view expected) {
    return count == expected.size() && (count == 0 || std::memcmp(destination, expected.data(), count) == 0);
}

std::string Written(const unsigned char* destination, size_t count) {
    return std::string(reinterpret_cast<const char*>(destination), count);
}

class GuardPages : public harness::KernelSuite {};

// What the encoder's line rule sends down each of its paths: no breaks, the
// usual lines (their shape compiled in), lines of one group with the
// shortest and longest break the spread loop takes, an odd line length of
// whole blocks and of a few groups, and a break longer than the driver
// copies in one piece.
struct BreakCase {
    int32_t p;
    std::string_view breakString;
};
constexpr BreakCase kBreakCases[] = {
    {0, ""},  {76, "\r\n"},  {4, "\r\n"},  {4, "twelve bytes"}, {77, "\n"}, {10, "\r\n"},
    {8, "a break string longer than a block of break bytes"},
};

constexpr size_t kMaxBytes = 600;

TEST_P(GuardPages, EncodeEveryLengthAtAnInaccessiblePage) {
    std::mt19937 rng(11);  // the same data for every set
    const std::string source = harness::RandomBytes(rng, kMaxBytes);
    size_t mostOut = 0;
    for (const BreakCase& c : kBreakCases) {
        const int64_t length = kvz::EncodedLength(kMaxBytes, c.p, static_cast<int64_t>(c.breakString.size()));
        mostOut = std::max(mostOut, static_cast<size_t>(length));
    }
    const GuardedBytes in(kMaxBytes), out(mostOut), breaks(64);
    ASSERT_TRUE(in.mapped() && out.mapped() && breaks.mapped());
    for (const Where where : {Where::kEndsAtGuard, Where::kStartsAfterGuard}) {
        for (const BreakCase& c : kBreakCases) {
            const auto b = static_cast<int32_t>(c.breakString.size());
            const bool breaking = kvz::BreakingOn(c.p, b);
            const unsigned char* const breakBytes = breaks.Holding(where, c.breakString);
            for (size_t n = 0; n <= kMaxBytes; n += LengthStride(n)) {
                const std::string_view bytes = std::string_view(source).substr(0, n);
                const std::string expected = reference::Encode(bytes, c.p, c.breakString);
                const auto length = static_cast<size_t>(kvz::EncodedLength(static_cast<int64_t>(n), c.p, b));
                ASSERT_EQ(length, expected.size());
                const unsigned char* const src = in.Holding(where, bytes);
                const auto what = [&] {
                    return "n=" + std::to_string(n) + " p=" + std::to_string(c.p) + " b=" + std::to_string(b) +
                           ", spans " + NameOf(where) + " a guard page";
                };

                unsigned char* dst = PreparedDestination(out, where, length, expected);
                const kernels::EncodeArguments arguments{src, n, dst, length,
                                                         breaking ? static_cast<size_t>(kvz::LineGroups(c.p)) : 0,
                                                         breakBytes, breaking ? static_cast<size_t>(b) : 0};
                const size_t count = set().encode(arguments, nullptr);
                if (!Wrote(dst, count, expected)) {
                    ASSERT_SAME_BYTES(expected, Written(dst, count)) << what() << ", through the descriptor";
                    FAIL() << what() << ", through the descriptor: count " << count;
                }

                dst = PreparedDestination(out, where, length, expected);
                const int32_t written = kvz::Base64EncodeBytes(src, static_cast<int32_t>(n), dst, c.p, breakBytes, b);
                if (written < 0 || !Wrote(dst, static_cast<size_t>(written), expected)) {
                    ASSERT_SAME_BYTES(expected, Written(dst, written < 0 ? 0 : static_cast<size_t>(written)))
                        << what() << ", through Base64EncodeBytes";
                    FAIL() << what() << ", through Base64EncodeBytes: count " << written;
                }
            }
        }
    }
}

// Texts of exactly n characters, each a shape that takes the decoder down
// another path.
std::string CleanText(std::mt19937& rng, size_t n) {
    // Whole groups of three bytes: no "=" anywhere.
    return reference::Encode(harness::RandomBytes(rng, (n + 3) / 4 * 3), 0, "").substr(0, n);
}

struct TextShape {
    const char* name;
    std::string (*make)(std::mt19937& rng, size_t n);
};

const TextShape kTextShapes[] = {
    {"clean text", CleanText},
    {"padded text", [](std::mt19937& rng, size_t n) {
         // Ending in "=" or "==" on its last whole group, then a line end or two.
         const size_t groups = n / 4;
         if (groups == 0) return std::string(n, '=');
         const size_t bytes = 3 * groups - 1 - groups % 2;
         return reference::Encode(harness::RandomBytes(rng, bytes), 0, "") + std::string(n % 4, '\n');
     }},
    {"76-column CR LF lines", [](std::mt19937& rng, size_t n) {
         return harness::BreakIntoLines(CleanText(rng, n), 76, "\r\n").substr(0, n);
     }},
    {"text with other bytes", [](std::mt19937& rng, size_t n) { return harness::RandomGarbledText(rng, n, false); }},
    {"a \"=\" half-way", [](std::mt19937& rng, size_t n) {
         std::string text = CleanText(rng, n);
         if (n > 0) text[n / 2] = '=';
         return text;
     }},
};

constexpr size_t kMaxChars = 1100;

struct DecodeCase {
    const TextShape* shape;
    std::string text;
    std::string expected;
};

// Made once for every set: the reference takes its time over each text.
const std::vector<DecodeCase>& DecodeCases() {
    static const std::vector<DecodeCase> cases = [] {
        std::vector<DecodeCase> made;
        std::mt19937 rng(12);
        for (const TextShape& shape : kTextShapes) {
            for (size_t n = 0; n <= kMaxChars; n += LengthStride(n)) {
                std::string text = shape.make(rng, n);
                std::string expected = reference::Decode(text);
                made.push_back({&shape, std::move(text), std::move(expected)});
            }
        }
        return made;
    }();
    return cases;
}

TEST_P(GuardPages, DecodeEveryLengthAtAnInaccessiblePage) {
    const GuardedBytes in(kMaxChars), out(static_cast<size_t>(kvz::DecodedCapacity(kMaxChars)));
    ASSERT_TRUE(in.mapped() && out.mapped());
    for (const Where where : {Where::kEndsAtGuard, Where::kStartsAfterGuard}) {
        for (const DecodeCase& c : DecodeCases()) {
            const size_t n = c.text.size();
            const auto capacity = static_cast<size_t>(kvz::DecodedCapacity(static_cast<int32_t>(n)));
            const unsigned char* const text = in.Holding(where, c.text);
            const auto what = [&] {
                return std::string(c.shape->name) + ", n=" + std::to_string(n) + ", spans " + NameOf(where) +
                       " a guard page";
            };

            unsigned char* dst = PreparedDestination(out, where, capacity, c.expected);
            const size_t count = set().decode(kernels::DecodeArguments{text, n, dst}, nullptr);
            if (!Wrote(dst, count, c.expected)) {
                ASSERT_SAME_BYTES(c.expected, Written(dst, count)) << what() << ", through the descriptor";
                FAIL() << what() << ", through the descriptor: count " << count;
            }

            dst = PreparedDestination(out, where, capacity, c.expected);
            const int32_t written = kvz::Base64DecodeText(text, static_cast<int32_t>(n), dst);
            if (written < 0 || !Wrote(dst, static_cast<size_t>(written), c.expected)) {
                ASSERT_SAME_BYTES(c.expected, Written(dst, written < 0 ? 0 : static_cast<size_t>(written)))
                    << what() << ", through Base64DecodeText";
                FAIL() << what() << ", through Base64DecodeText: count " << written;
            }
        }
    }
}

EVERY_SET_OF_THE_SUITE(GuardPages);

}  // namespace
