// encode and decode through the built kvzhost, checked against Python's
// base64 module, over real files and over stdin/stdout.

#include <string>
#include <vector>

#include "kvzhost_fixture.h"
#include "same_bytes.h"

namespace kvzhost_test {
namespace {

struct EncodeCase {
    const char* name;
    std::size_t size;
    std::vector<std::string> options;  // kvzhost's wrap options
    int lineLength;                    // what they mean: characters per line, 0 = one line
    const char* breakHex;              // the break bytes, in hex
};

// Sizes around the group and line edges, and each way of giving the breaks.
const EncodeCase kEncodeCases[] = {
    {"Empty", 0, {"--mime"}, 76, "0d0a"},
    {"OneByte", 1, {"--mime"}, 76, "0d0a"},
    {"TwoBytes", 2, {"--mime"}, 76, "0d0a"},
    {"ThreeBytes", 3, {"--mime"}, 76, "0d0a"},
    {"OneFullMimeLine", 57, {"--mime"}, 76, "0d0a"},
    {"MimeLinePlusOne", 58, {"--mime"}, 76, "0d0a"},
    {"ManyMimeLines", 100000, {"--mime"}, 76, "0d0a"},
    // Larger than one piece of the stream, so that pieces meet at line ends.
    {"ManyPieces", 5000000, {"--mime"}, 76, "0d0a"},
    {"ManyPiecesOneLine", 5000000, {"-w", "0"}, 0, ""},
    {"NoBreaks", 1000, {"-w", "0"}, 0, ""},
    {"NewlineEvery64", 100000, {"--wrap", "64", "--break", "\\n"}, 64, "0a"},
    // A width the plug-in cannot break at: the lines are broken by kvzhost.
    {"OddWidthBrokenByTheTool", 4099, {"-w75", "--break=\\n"}, 75, "0a"},
    {"TabEveryCharacter", 3000, {"-w", "1", "--break", "\\t"}, 1, "09"},
    {"BinaryBreak", 5000, {"--wrap=8", "--break", "\\x00\\\\"}, 8, "005c"},
    {"EmptyBreakMeansNoBreaks", 999, {"--break", ""}, 0, ""},
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class EncodeMatchesPython : public KvzhostTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(EncodeMatchesPython, AndDecodesBack) {
    const EncodeCase& c = GetParam();
    const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size));
    WriteFile(Work("in.bin"), data);
    Python({"encode", Work("in.bin"), Work("expected.b64"), std::to_string(c.lineLength), c.breakHex});

    std::vector<std::string> arguments = {"encode", "in.bin", "-o", "out.b64"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult encoded = Kvzhost(arguments);
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(encoded.out, "");
    const std::string text = ReadFile(Work("out.b64"));
    EXPECT_SAME_BYTES(ReadFile(Work("expected.b64")), text);

    const ProgramResult decoded = Kvzhost({"decode", "out.b64", "-o", "back.bin"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_SAME_BYTES(data, ReadFile(Work("back.bin")));
}

INSTANTIATE_TEST_SUITE_P(Kvzhost, EncodeMatchesPython, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvzhostTest, DecodesWhatPythonEncodes) {
    // base64.encodebytes ends every line with a bare newline; decoding passes
    // over the newlines. Without its padding the text decodes the same.
    for (const std::size_t size : {1u, 2u, 3u, 4u, 56u, 57u, 58u, 4096u, 65537u}) {
        SCOPED_TRACE(size);
        const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 7);
        WriteFile(Work("in.bin"), data);
        Python({"mime", Work("in.bin"), Work("in.b64")});
        const ProgramResult padded = Kvzhost({"decode", "in.b64", "-o", "back.bin"});
        ASSERT_EQ(padded.status, 0) << padded.err;
        EXPECT_SAME_BYTES(data, ReadFile(Work("back.bin")));

        std::string unpadded = ReadFile(Work("in.b64"));
        std::erase(unpadded, '=');
        WriteFile(Work("unpadded.b64"), unpadded);
        const ProgramResult bare = Kvzhost({"decode", "unpadded.b64"});
        ASSERT_EQ(bare.status, 0) << bare.err;
        EXPECT_SAME_BYTES(data, bare.out);
    }
}

TEST_F(KvzhostTest, DecodesLenientlyLikePython) {
    // Blanks, punctuation and bytes above 0x7F stand anywhere; Python's
    // non-validating decoder discards them too.
    WriteFile(Work("noisy.b64"), "  aGVs\tbG8s\r\n IHdv*cmxk\xff IQ==\n");
    Python({"decode", Work("noisy.b64"), Work("expected.bin")});
    const ProgramResult decoded = Kvzhost({"decode", "noisy.b64"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "hello, world!");
    EXPECT_EQ(decoded.out, ReadFile(Work("expected.bin")));
}

TEST_F(KvzhostTest, TextWithoutBase64DecodesToNothing) {
    WriteFile(Work("none.txt"), "-_*!?\r\n");
    const ProgramResult decoded = Kvzhost({"decode", "none.txt", "-o", "out.bin"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(ReadFile(Work("out.bin")), "");
    EXPECT_TRUE(WorkFiles().contains("out.bin"));
}

TEST_F(KvzhostTest, StandardInputAndOutput) {
    const std::string data = RandomBytes(10000, 3);
    WriteFile(Work("in.bin"), data);
    Python({"encode", Work("in.bin"), Work("expected.b64"), "76", "0d0a"});
    const std::string expected = ReadFile(Work("expected.b64"));

    // No FILE, and "-", both mean stdin; no -o means stdout.
    for (const auto& arguments :
         {std::vector<std::string>{"encode", "--mime"}, std::vector<std::string>{"encode", "-", "--mime"}}) {
        const ProgramResult encoded = Kvzhost(arguments, Work("in.bin"));
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        EXPECT_SAME_BYTES(expected, encoded.out);
        EXPECT_EQ(encoded.err, "");
    }
    const ProgramResult decoded = Kvzhost({"decode", "-"}, Work("expected.b64"));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_SAME_BYTES(data, decoded.out);
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.bin", "expected.b64"}));
}

TEST_F(KvzhostTest, ObservedRunsGiveTheSameBytes) {
    // --progress and --yield go through the class and its events; the text
    // must be the one the global method gives.
    const std::string data = RandomBytes(200000, 11);
    WriteFile(Work("in.bin"), data);
    const ProgramResult plain = Kvzhost({"encode", "in.bin"});
    ASSERT_EQ(plain.status, 0);
    const ProgramResult observed = Kvzhost({"encode", "in.bin", "--progress", "--yield"});
    ASSERT_EQ(observed.status, 0) << observed.err;
    EXPECT_SAME_BYTES(plain.out, observed.out);
    // Not a terminal: plain lines, ending with 100% and the summary.
    EXPECT_NE(observed.err.find("encode 100% "), std::string::npos) << observed.err;
    EXPECT_NE(observed.err.find("encode: 200000 bytes in, " + std::to_string(plain.out.size()) + " bytes out"),
              std::string::npos)
        << observed.err;

    WriteFile(Work("in.b64"), plain.out);
    const ProgramResult decoded = Kvzhost({"decode", "in.b64", "--progress"});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_SAME_BYTES(data, decoded.out);
}

TEST_F(KvzhostTest, ReplacesAnExistingOutputOnSuccess) {
    WriteFile(Work("in.txt"), "hello");
    WriteFile(Work("out.b64"), "old contents that are longer than the new ones");
    const ProgramResult encoded = Kvzhost({"encode", "in.txt", "-o", "out.b64"});
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    EXPECT_EQ(ReadFile(Work("out.b64")), "aGVsbG8=\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.txt", "out.b64"}));
}

}  // namespace
}  // namespace kvzhost_test

namespace kvzhost_test {
namespace {

TEST_F(KvzhostTest, OutputThroughALinkOrToADevice) {
    // A link keeps pointing at the file it names, which gets the result; a
    // device such as /dev/null is written to, never replaced.
    WriteFile(Work("in.txt"), "hello");
    WriteFile(Work("real.b64"), "old");
    std::filesystem::create_symlink("real.b64", Work("link.b64"));
    const ProgramResult linked = Kvzhost({"encode", "in.txt", "-o", "link.b64"});
    ASSERT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Work("link.b64")));
    EXPECT_EQ(ReadFile(Work("real.b64")), "aGVsbG8=\n");
    EXPECT_EQ(WorkFiles(), (std::set<std::string>{"in.txt", "real.b64", "link.b64"}));

    const ProgramResult discarded = Kvzhost({"encode", "in.txt", "-o", "/dev/null"});
    ASSERT_EQ(discarded.status, 0) << discarded.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace
}  // namespace kvzhost_test
