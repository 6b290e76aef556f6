// The forms of coreutils base64: the same command line gives the same bytes,
// checked against /usr/bin/base64 itself, texts written one after the other
// included; lenient decoding that says what it passed over.

#include <random>
#include <string>
#include <vector>

#include "kvzhost_fixture.h"
#include "same_bytes.h"

namespace kvzhost_test {
namespace {

// Runs the built kvzhost on small files and compares what it writes with a trusted answer. The
// first group of tests runs the system's base64 and kvzhost on the same input and expects the same
// bytes, and for odd command lines also the same message and status. A table of malformed texts
// then drives decoding twice, once lenient and once with --strict. The last test checks the MIME
// form against the Python reference. Each test writes its input into the fixture's work directory
// first, because the command lines name files relative to it.
constexpr const char* kBase64 = "/usr/bin/base64";

class Base64Habits : public KvzhostTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running. The lenient and MIME tests derive from
        // KvzhostTest directly, so they still run where base64 is missing.
        if (!std::filesystem::exists(kBase64)) GTEST_SKIP() << kBase64 << " is not installed";
    }
    ProgramResult Base64(std::vector<std::string> arguments,
                         const std::optional<std::filesystem::path>& stdinFile = std::nullopt) const {
        arguments.insert(arguments.begin(), kBase64);
        // The fixture's capture directory is private, so it is reached as the sibling of the work
        // directory. Being outside, it adds nothing to WorkFiles().
        return RunProgram(arguments, Work(""), Work("../capture"), stdinFile);
    }
};

TEST_F(Base64Habits, EncodeAsBase64DoesForEveryWidth) {
    // The empty entry leaves both programs to their default width. Widths 1, 5 and 77 are not
    // multiples of 4, so line breaks fall inside a group of four characters.
    const std::vector<std::vector<std::string>> widths = {{}, {"-w", "0"}, {"-w", "1"}, {"-w", "4"},
                                                          {"-w", "76"}, {"--wrap=77"}, {"-w5"}};
    // Sizes 0 to 3 cover empty input and each kind of padding. 57 bytes encode to 76 characters,
    // exactly one full line at -w 76; 58 spill into a second line, and 114 fill two.
    for (const std::size_t size : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 59u, 60u, 114u, 1000u, 3000000u}) {
        // The size doubles as the seed, so a failing size gives the same bytes on the next run.
        WriteFile(Work("in.bin"), RandomBytes(size, static_cast<unsigned>(size)));
        for (const auto& width : widths) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, " << ::testing::PrintToString(width));
            std::vector<std::string> withFile = width;
            withFile.push_back("in.bin");
            const ProgramResult expected = Base64(withFile);
            ASSERT_EQ(expected.status, 0);
            // FILE, standard input, "-", and the encode command.
            const ProgramResult named = Kvzhost(withFile);
            ASSERT_EQ(named.status, 0) << named.err;
            EXPECT_SAME_BYTES(expected.out, named.out);
            EXPECT_EQ(named.err, "");
            const ProgramResult piped = Kvzhost(width, Work("in.bin"));
            EXPECT_SAME_BYTES(expected.out, piped.out);
            std::vector<std::string> dash = width;
            dash.push_back("-");
            EXPECT_SAME_BYTES(expected.out, Kvzhost(dash, Work("in.bin")).out);
            std::vector<std::string> command = {"encode"};
            command.insert(command.end(), withFile.begin(), withFile.end());
            EXPECT_SAME_BYTES(expected.out, Kvzhost(command).out);
        }
    }
}

TEST_F(Base64Habits, DecodeWhatBase64Writes) {
    // 100000 is 3 * 33333 + 1, so the encoded text ends in "=="; with -w1 even the two "=" stand
    // on separate lines.
    const std::string data = RandomBytes(100000, 12);
    WriteFile(Work("in.bin"), data);
    for (const char* width : {"-w0", "-w1", "-w77", "-w76"}) {
        SCOPED_TRACE(width);
        WriteFile(Work("in.b64"), Base64({width, "in.bin"}).out);
        for (const auto& decode : std::vector<std::vector<std::string>>{
                 {"-d", "in.b64"}, {"--decode", "in.b64"}, {"-d", "-i", "in.b64"}, {"--ignore-garbage", "-d", "-"},
                 {"decode", "in.b64"}}) {
            // Standard input is supplied for every form, though only the one with "-" names it.
            const ProgramResult decoded = Kvzhost(decode, Work("in.b64"));
            ASSERT_EQ(decoded.status, 0) << decoded.err;
            EXPECT_SAME_BYTES(data, decoded.out);
            EXPECT_EQ(decoded.err, "");  // line breaks are no reason for a warning
        }
    }
}

// Texts written one after the other, each of base64's own output at some
// width, now and then with its padding or its last line break left out, a
// "=" more, or a line break more, then run together: decoded as base64
// decodes them. Where base64 takes the whole, kvzhost writes the same bytes
// without a word; where base64 refuses it, so does --strict, and kvzhost
// alone writes at least what base64 wrote before it gave up. Some runs are
// over two pieces (512 KiB), so that texts meet inside a piece and across two.
TEST_F(Base64Habits, DecodesTextsOneAfterTheOtherAsBase64Does) {
    std::mt19937 random(31);
    for (int round = 0; round < 120; ++round) {
        const bool large = round % 20 == 0;
        std::string text;
        const int texts = 1 + static_cast<int>(random() % 4);
        for (int t = 0; t < texts; ++t) {
            const std::size_t size = large ? 300000 + random() % 200000 : random() % 80;
            WriteFile(Work("part.bin"), RandomBytes(size, random()));
            const char* widths[] = {"-w0", "-w1", "-w4", "-w5", "-w76"};
            std::string part = Base64({widths[random() % 5], "part.bin"}).out;
            switch (random() % 8) {
                case 0: while (!part.empty() && (part.back() == '=' || part.back() == '\n')) part.pop_back(); break;
                case 1: if (!part.empty() && part.back() == '\n') part.pop_back(); break;
                case 2: part += "="; break;
                case 3: part += "\n"; break;
                default: break;
            }
            text += part;
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << (large ? text.substr(0, 100) : text));
        WriteFile(Work("in.b64"), text);
        const ProgramResult expected = Base64({"-d", "in.b64"});
        const ProgramResult lenient = Kvzhost({"-d", "in.b64"});
        const ProgramResult strict = Kvzhost({"-d", "--strict", "in.b64"});
        ASSERT_EQ(lenient.status, 0) << lenient.err;
        ASSERT_EQ(strict.status, expected.status) << strict.err << expected.err;
        if (expected.status == 0) {
            EXPECT_SAME_BYTES(expected.out, lenient.out);
            EXPECT_SAME_BYTES(expected.out, strict.out);
            EXPECT_EQ(lenient.err, "");
        } else {
            ASSERT_GE(lenient.out.size(), expected.out.size());
            EXPECT_SAME_BYTES(expected.out, lenient.out.substr(0, expected.out.size()));
        }
    }
}

// Command lines as base64 reads them: abbreviations, the last -w, a signed
// width, and the same message and status for a bad one (base64 in the C
// locale, for its plain quotes, and named kvzhost).
TEST_F(Base64Habits, ReadsTheCommandLineAsBase64Does) {
    WriteFile(Work("in.bin"), RandomBytes(100, 8));
    WriteFile(Work("in.b64"), Base64({"in.bin"}).out);
    const std::vector<std::vector<std::string>> lines = {
        {"--wr=5", "in.bin"}, {"--wrap", "5", "in.bin"}, {"-w", "5", "-w", "6", "in.bin"}, {"-w", "+5", "in.bin"},
        {"-w", " 7", "in.bin"}, {"-w", "010", "in.bin"}, {"-w", "-0", "in.bin"}, {"--dec", "in.b64"},
        {"--d", "in.b64"}, {"--ig", "-d", "in.b64"}, {"in.bin", "-w8"}, {"--", "in.bin"},
        {"-w", "1k", "in.bin"}, {"--wrap=", "in.bin"}, {"-w", "5 ", "in.bin"}, {"-w", "0x10", "in.bin"},
        {"in.bin", "b"}, {"-x", "in.bin"}, {"--frobnicate", "in.bin"}, {"in.bin", "-w"},
        {"--decode=1", "in.b64"}, {"in.bin", "--wrap"}, {"-dx", "in.b64"}, {"--decode", "-xd", "in.b64"},
        {"--frob=3", "in.bin"},
        // Widths past 32 bits: clamped, and from 2^63 on overflowed to 0.
        {"-w", "2147483648", "in.bin"}, {"-w", "9223372036854775807", "in.bin"},
        {"-w", "9223372036854775808", "in.bin"}, {"-w", "99999999999999999999", "in.bin"},
        {"-w", "-9223372036854775808", "in.bin"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        std::vector<std::string> base64 = {"/usr/bin/env", "LC_ALL=C", kBase64};
        base64.insert(base64.end(), line.begin(), line.end());
        const ProgramResult expected = RunProgram(base64, Work(""), Work("../capture"));
        const ProgramResult got = Kvzhost(line);
        EXPECT_EQ(got.status, expected.status) << got.err;
        EXPECT_EQ(got.out, expected.out);
        std::string said = expected.err;
        for (const std::string name : {kBase64, "base64"}) {
            for (std::size_t at; (at = said.find(name)) != std::string::npos;) said.replace(at, name.size(), "kvzhost");
        }
        EXPECT_EQ(got.err, said);
    }
}

struct LenientCase {
    const char* name;
    const char* text;
    const char* bytes;
    const char* warning;  // a part of the one warning line; null: none
    // A part of the error under --strict for what is refused there alone
    // (as base64 refuses it); null: refused exactly where it warns.
    const char* strictOnly = nullptr;
};

const LenientCase kLenientCases[] = {
    {"BlanksAndBreaks", " QUJD\tRA==\r\n", "ABCD", nullptr},
    {"Garbage", "QU*JD\nRA==\n", "ABCD", "passed over characters outside the Base64 alphabet (the first at byte 2)"},
    {"UrlSafeCharacters", "QUJD-_RA", "ABCD", "(the first at byte 4)"},
    {"TwoTextsOneAfterTheOther", "QQ==\nQkM=\n", "ABC", nullptr},
    {"TwoTextsWithoutABreak", "QQ==QkM=QUJD", "ABCABC", nullptr},
    {"GarbageAfterAText", "QQ==*QkM=", "ABC", "(the first at byte 4)"},
    {"ShortPaddingThenAText", "QQ=\nQkM=\n", "ABC", nullptr, "the \"=\" at byte 2 does not pad its group"},
    {"NoPadding", "QUJDRA\n", "ABCD", nullptr, "the text ends at byte 5 without the \"=\""},
    {"SurplusPadding", "QUI=\n=\n", "AB", "a surplus \"=\" at byte 5 after the \"=\" at byte 3"},
    {"SurplusPaddingOfTwo", "aGk==", "hi", "a surplus \"=\" at byte 4"},
    {"SurplusPaddingOfOne", "YQ===", "a", "a surplus \"=\" at byte 4"},
    {"LoneLastCharacter", "YWFha", "aaa", "dropped the lone character at byte 4"},
    {"LoneLastCharacterBeforeBreaks", "YWFhYW\nFh\nY\n\n", "aaaaaa", "dropped the lone character at byte 10"},
};

class Lenient : public KvzhostTest, public ::testing::WithParamInterface<LenientCase> {};

TEST_P(Lenient, DecodesAndSaysWhatItPassedOver) {
    const LenientCase& c = GetParam();
    WriteFile(Work("in.b64"), c.text);
    const ProgramResult lenient = Kvzhost({"-d", "in.b64"});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_EQ(lenient.out, c.bytes);
    if (c.warning == nullptr) {
        EXPECT_EQ(lenient.err, "");
    } else {
        EXPECT_EQ(lenient.err.rfind("kvzhost: warning: 'in.b64': ", 0), 0u) << lenient.err;
        EXPECT_NE(lenient.err.find(c.warning), std::string::npos) << lenient.err;
        EXPECT_EQ(std::count(lenient.err.begin(), lenient.err.end(), '\n'), 1) << lenient.err;
    }
    // --strict: the same is an error, and -o FILE is not made.
    const bool refused = c.warning != nullptr || c.strictOnly != nullptr;
    const ProgramResult strict = Kvzhost({"-d", "--strict", "in.b64", "-o", "out.bin"});
    EXPECT_EQ(strict.status, refused ? 1 : 0) << strict.err;
    EXPECT_EQ(WorkFiles().contains("out.bin"), !refused);
    if (refused) {
        EXPECT_NE(strict.err.find(c.strictOnly ? c.strictOnly : "byte "), std::string::npos) << strict.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, Lenient, ::testing::ValuesIn(kLenientCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvzhostTest, MimeIsTheHostProgramsUsualCall) {
    // 76 columns ended by CR LF, no final break: EncodeBase64KVZ(s, 76, CR LF).
    WriteFile(Work("in.bin"), RandomBytes(200, 3));
    // 200 bytes encode to 268 characters: three lines of 76 and one of 40, hence three CR LF pairs
    // and 274 bytes in all.
    Python({"encode", Work("in.bin"), Work("expected.b64"), "76", "0d0a"});
    const ProgramResult mime = Kvzhost({"--mime", "in.bin"});
    ASSERT_EQ(mime.status, 0) << mime.err;
    EXPECT_SAME_BYTES(ReadFile(Work("expected.b64")), mime.out);
}

}  // namespace
}  // namespace kvzhost_test
