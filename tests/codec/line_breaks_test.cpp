// Line breaking: the output against Python's base64 text with the breaks put
// in (fixtures/encode_breaks.txt, made by fixtures/make_fixtures.py), and
// EncodedLength against the length of that text and of the reference's.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"
#include "same_bytes.h"

namespace {

// breakIndex is a key into Fixtures::breaks, and length counts the source bytes encoded, not the
// characters of text.
struct FixtureCase {
    int32_t p;
    int breakIndex;
    size_t length;
    std::string text;
};

// The cases share one source: each encodes a prefix of it, so only the length has to be stored per
// case.
struct Fixtures {
    std::string source;
    std::map<int, std::string> breaks;
    std::vector<FixtureCase> cases;
};

// Gives -1 for anything but a hex digit. FromHex and Unescape compute with the result directly, so
// they rely on well-formed digits in the fixture file.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FromHex(std::string_view hex) {
    std::string bytes;
    // Takes digits in pairs: "666f" gives 6 * 16 + 6 = 102 and 6 * 16 + 15 = 111, the text "fo".
    // An unpaired last character is ignored.
    for (size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes += static_cast<char>(HexDigit(hex[k]) * 16 + HexDigit(hex[k + 1]));
    }
    return bytes;
}

// Two quote characters stand for the empty string. Only a backslash, x and two digits form an
// escape; everything else is copied as it is.
std::string Unescape(std::string_view escaped) {
    if (escaped == "\"\"") return {};
    std::string bytes;
    for (size_t k = 0; k < escaped.size(); ++k) {
        if (escaped[k] == '\\' && k + 3 < escaped.size() && escaped[k + 1] == 'x') {
            bytes += static_cast<char>(HexDigit(escaped[k + 2]) * 16 + HexDigit(escaped[k + 3]));
            // Together with the loop's own increment this passes over the four characters of the
            // escape.
            k += 3;
        } else {
            bytes += escaped[k];
        }
    }
    return bytes;
}

// The rest of `line` after `fields` space-separated fields.
std::string_view After(std::string_view line, int fields) {
    // Fields must be separated by exactly one space, and at least that many spaces must be
    // present. The result is a view into the line, so it has to be used before the next line is
    // read into the same string.
    size_t at = 0;
    for (int f = 0; f < fields; ++f) at = line.find(' ', at) + 1;
    return line.substr(at);
}

// A file that cannot be opened gives empty Fixtures and no error here; FixturesAreComplete is the
// test that reports it. Lines of any other kind are skipped.
Fixtures LoadFixtures() {
    Fixtures fixtures;
    std::ifstream in(KVZ_CODEC_FIXTURES_DIR "/encode_breaks.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "source") {
            fixtures.source = FromHex(After(line, 1));
        } else if (kind == "break") {
            int index = 0;
            fields >> index;
            fixtures.breaks[index] = Unescape(After(line, 2));
        } else if (kind == "case") {
            FixtureCase c{};
            fields >> c.p >> c.breakIndex >> c.length;
            // The text is cut from the line and not read with >>, which would stop at a space
            // inside it. The four fields skipped are the kind, p, the break index and the length.
            c.text = Unescape(After(line, 4));
            fixtures.cases.push_back(std::move(c));
        }
    }
    return fixtures;
}

const Fixtures& TheFixtures() {
    // Loaded on first use and then shared by all tests, which therefore get it read-only.
    static const Fixtures fixtures = LoadFixtures();
    return fixtures;
}

TEST(LineBreaks, FixturesAreComplete) {
    const Fixtures& f = TheFixtures();
    ASSERT_EQ(f.source.size(), 301u) << "cannot read " KVZ_CODEC_FIXTURES_DIR "/encode_breaks.txt";
    ASSERT_EQ(f.breaks.size(), 5u);
    EXPECT_EQ(f.breaks.at(4).size(), 40u);
    // The tests that loop over the cases would pass without checking anything if the list were
    // empty, so its size is checked here.
    EXPECT_GT(f.cases.size(), 1000u);
}

TEST(LineBreaks, MatchPythonBase64WithBreaksInserted) {
    const Fixtures& f = TheFixtures();
    for (const FixtureCase& c : f.cases) {
        const std::string bytes = f.source.substr(0, c.length);
        // An index without a break line makes at() throw, which fails the test rather than
        // encoding with an empty break.
        const std::string& breakString = f.breaks.at(c.breakIndex);
        SCOPED_TRACE("p=" + std::to_string(c.p) + " break#" + std::to_string(c.breakIndex) +
                     " n=" + std::to_string(c.length));
        EXPECT_EQ(reference::Encode(bytes, c.p, breakString), c.text);
        const harness::CodecRun run = harness::CodecEncode(bytes, c.p, breakString);
        EXPECT_EQ(run.output, c.text);
        EXPECT_EQ(run.count, static_cast<int64_t>(c.text.size()));
        EXPECT_EQ(kvz::EncodedLength(static_cast<int64_t>(c.length), c.p, static_cast<int64_t>(breakString.size())),
                  static_cast<int64_t>(c.text.size()));
    }
}

// The breaks hold no alphabet character, so the broken text decodes to the
// source again.
TEST(LineBreaks, BrokenTextDecodesToTheSource) {
    const Fixtures& f = TheFixtures();
    for (const FixtureCase& c : f.cases) {
        SCOPED_TRACE(c.text);
        const std::string bytes = f.source.substr(0, c.length);
        // Decodes the fixture's text and not the encoder's output, so an encoding error cannot
        // hide a decoding one.
        EXPECT_EQ(reference::Decode(c.text), bytes);
        EXPECT_EQ(harness::CodecDecode(c.text).output, bytes);
    }
}

// Every length from 0 to 300 over the same break positions and strings:
// EncodedLength, the reference and the codec agree.
TEST(LineBreaks, LengthFormulaAndCodecAgreeAtEveryLength) {
    const Fixtures& f = TheFixtures();
    // Covers the values that turn breaking off, both sides of a multiple of 4, where the line
    // length rounds up, and the int32_t limits, where that rounding could overflow.
    const int32_t positions[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 3, 4, 5, 7, 8, 75, 76, 77, 80,
                                 1000, std::numeric_limits<int32_t>::max()};
    for (const int32_t p : positions) {
        for (const auto& [index, breakString] : f.breaks) {
            // Stays within the 301 bytes of the source; beyond them substr would silently give
            // shorter input.
            for (size_t n = 0; n <= 300; ++n) {
                SCOPED_TRACE("p=" + std::to_string(p) + " break#" + std::to_string(index) + " n=" + std::to_string(n));
                const std::string bytes = f.source.substr(0, n);
                const std::string text = reference::Encode(bytes, p, breakString);
                const auto expected = static_cast<int64_t>(text.size());
                EXPECT_EQ(kvz::EncodedLength(static_cast<int32_t>(n), p, static_cast<int32_t>(breakString.size())),
                          expected);
                const harness::CodecRun run = harness::CodecEncode(bytes, p, breakString);
                EXPECT_SAME_BYTES(text, run.output);
                EXPECT_EQ(run.count, expected);
            }
        }
    }
}

struct LineCase {
    const char* what;
    size_t n;
    int32_t p;
    const char* breakString;
    size_t expectedLength;
    size_t breaks;
};

// The edge cases a caller meets first, spelled out.
TEST(LineBreaks, NamedEdgeCases) {
    // A break follows only a full line. 57 bytes are 19 groups, 76 characters, plus 2 for the
    // break: 78. 58 bytes are 20 groups, so 80 + 2 = 82, the last group standing alone without a
    // break. With p = 77 a line holds 20 groups, so 19 leave it unfinished and unbroken.
    const LineCase cases[] = {
        {"57 bytes fill one 76-character line and get the break", 57, 76, "\r\n", 78, 1},
        {"58 bytes: a short second line, no break after it", 58, 76, "\r\n", 82, 1},
        {"p = 75 gives 76-character lines too", 57, 75, "\r\n", 78, 1},
        {"p = 77 gives 80-character lines", 60, 77, "\r\n", 82, 1},
        {"p = 77: 57 bytes make a line short of 80", 57, 77, "\r\n", 76, 0},
        {"p = 1 gives lines of 4", 6, 1, "\n", 10, 2},
        {"p = 0: one unbroken line", 300, 0, "\r\n", 400, 0},
        {"p < 0: one unbroken line", 300, -5, "\r\n", 400, 0},
        {"empty break: one unbroken line", 300, 4, "", 400, 0},
        {"no input, no output", 0, 4, "\r\n", 0, 0},
    };
    const std::string& source = TheFixtures().source;
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = harness::CodecEncode(source.substr(0, c.n), c.p, c.breakString).output;
        EXPECT_EQ(text.size(), c.expectedLength);
        const std::string_view breakString = c.breakString;
        size_t found = 0;
        // An empty string is found at every position, so searching for it would count 401 breaks
        // in 400 characters.
        if (!breakString.empty()) {
            for (size_t at = text.find(breakString); at != std::string::npos; at = text.find(breakString, at + 1)) ++found;
        }
        EXPECT_EQ(found, c.breaks);
        EXPECT_SAME_BYTES(reference::Encode(source.substr(0, c.n), c.p, c.breakString), text);
    }
}

TEST(LineBreaks, EncodeScratchSizeFollowsItsFormula) {
    struct ScratchCase {
        int32_t n, b;
        int64_t size;
    };
    // (n div 50) * b + n * 1.5 + 200.0, truncated.
    const ScratchCase cases[] = {{0, 0, 200},     {1, 0, 201},     {1, 2, 201},        {49, 2, 273},
                                 {50, 2, 277},    {99, 2, 350},    {100, 40, 430},     {3 * 4096, 2, 19122},
                                 {-1, 2, -1},     {10, -1, -1}};
    for (const ScratchCase& c : cases) {
        EXPECT_EQ(kvz::EncodeScratchSize(c.n, c.b), c.size) << "n=" << c.n << " b=" << c.b;
    }
}

}  // namespace
