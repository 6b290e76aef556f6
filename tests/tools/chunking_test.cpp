// The pieces kvzhost cuts a stream into: coded one by one, they give exactly
// the bytes of one call over the whole, for random texts (rich in "=",
// garbage and breaks), random settings and parts down to a single byte.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pieces.h"
#include "codec/base64.h"
#include "codec/sizes.h"

namespace {

using kvzhost::DecodeChunker;
using kvzhost::DecodeSplitter;

// The length of the result isn't known beforehand, since blanks, garbage and padding add nothing
// to it. So the buffer takes the capacity for the whole text, and the returned count cuts it down.
std::string DecodeOnce(std::string_view text) {
    std::string out(static_cast<std::size_t>(kvz::DecodedCapacity(static_cast<int32_t>(text.size()))) + 1, '\0');
    const int32_t count = kvz::Base64DecodeText(reinterpret_cast<const unsigned char*>(text.data()),
                                                static_cast<int32_t>(text.size()),
                                                reinterpret_cast<unsigned char*>(out.data()));
    out.resize(static_cast<std::size_t>(count));
    return out;
}

std::string EncodeOnce(std::string_view bytes, int32_t p, const std::string& breakBytes) {
    const auto b = static_cast<int32_t>(breakBytes.size());
    std::string out(static_cast<std::size_t>(kvz::EncodedLength(static_cast<int64_t>(bytes.size()), p, b)), '\0');
    const int32_t count = kvz::Base64EncodeBytes(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int32_t>(bytes.size()),
        reinterpret_cast<unsigned char*>(out.data()), p, reinterpret_cast<const unsigned char*>(breakBytes.data()), b);
    out.resize(static_cast<std::size_t>(count));
    return out;
}

// The text read in parts of the sizes `nextPart` gives, decoded piece by
// piece as kvzhost does.
template <typename PartSize>
std::string DecodeInPieces(std::string_view text, std::size_t carryLimit, PartSize nextPart,
                           std::optional<DecodeSplitter>* keep = nullptr) {
    DecodeSplitter splitter(carryLimit);
    std::string out;
    std::size_t at = 0;
    // Only a read that falls short of the part asked for marks the end. Four characters in parts
    // of two are thus read as 2, 2 and 0, and the empty third read brings the final Add. nextPart
    // must never give 0: nothing would be read, nothing would fall short, and the loop would not
    // stop.
    for (;;) {
        const std::size_t part = nextPart();
        const std::size_t got = std::min(part, text.size() - at);
        char* area = splitter.ReadArea(part);
        std::copy_n(text.data() + at, got, area);
        at += got;
        const bool atEnd = got < part;
        out += DecodeOnce(splitter.Add(got, atEnd));
        if (atEnd) break;
    }
    // The splitter is copied out after its last Add, so a caller can still ask its chunker what it
    // saw.
    if (keep) keep->emplace(splitter);
    return out;
}

// Random text from a mix of alphabet characters, "=", line breaks, blanks
// and any other bytes, in proportions that change from text to text.
std::string RandomText(std::mt19937& random, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uniform_int_distribution<int> weight(0, 10);
    // Alphabet weighs 5 to 35, pad 0 to 3, blank 0 to 10 and other 0 to 5. The 5 keeps the sum
    // above zero. Draws of 4, 7, 2 and 9 give 17, 2, 2 and 4, so about 2 characters in 25 are a
    // drawn "=".
    const int alphabet = 5 + weight(random) * 3, pad = weight(random) / 3, blank = weight(random),
              other = weight(random) / 2;
    std::discrete_distribution<int> kind({double(alphabet), double(pad), double(blank), double(other)});
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind(random)) {
            case 0: text += kAlphabet[random() % 64]; break;
            case 1: text += '='; break;
            case 2: text += " \t\r\n"[random() % 4]; break;
            // Any of the 256 values may come up here, alphabet characters and "=" included.
            default: text += static_cast<char>(random() & 0xFF); break;
        }
    }
    return text;
}

TEST(DecodePieces, GiveTheBytesOfOneCall) {
    std::mt19937 random(20261225);
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random() % (round < 2000 ? 200 : 6000);
        const std::string text = RandomText(random, size);
        const std::size_t smallest = 1 + random() % 3;
        // Odd rounds keep the part sizes within 7 bytes of the smallest, so that groups are often
        // split; even rounds spread them over up to 2999 more.
        const std::size_t largest = smallest + random() % (round % 2 ? 8 : 3000);
        const std::size_t carryLimit = random() % 2 ? random() % 8 : std::size_t{64} << 10;
        // Part sizes come from a generator of their own. The number of parts a round needs
        // therefore doesn't shift the texts of later rounds, and a failing round keeps its text.
        std::mt19937 parts(round);
        const std::string pieces = DecodeInPieces(text, carryLimit, [&] {
            return smallest + parts() % (largest - smallest + 1);
        });
        ASSERT_EQ(pieces, DecodeOnce(text)) << "round " << round << ", text of " << size << " bytes";
    }
}

TEST(DecodePieces, Base64sTextInLinesOfAnyWidth) {
    // base64's own output at line widths that split groups, and two texts
    // one after the other: everything after the first one's "=" is ignored.
    std::mt19937 random(7);
    for (const int width : {1, 3, 4, 5, 75, 76, 77}) {
        // The size also decides the padding: 1000 bytes end in "==", 1001 in "=", while 1002 fill
        // 334 groups and leave no "=" between the two texts. The comparison is with one call over
        // the same doubled text, so it covers that case as well.
        std::string bytes(1000 + random() % 100, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const std::string flat = EncodeOnce(bytes, 0, "");
        std::string text;
        for (std::size_t i = 0; i < flat.size(); i += width) text += flat.substr(i, width) + "\n";
        for (const std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            EXPECT_EQ(DecodeInPieces(text + text, 64, [&] { return part; }), DecodeOnce(text + text))
                << width << " " << part;
        }
    }
}

struct ScanCase {
    const char* name;
    std::string text;
    // Offsets count from 0 over the whole stream, not within a part; an empty one means that
    // nothing of the kind was met.
    std::optional<uint64_t> firstOther, endOffset, firstAfterEnd;
};

// A "=" ends the text only when two or three characters of a group stand before it. In "QUJD=QUJD"
// no group is open and in "Q=UJD" just one character is, so there the "=" counts as passed over.
TEST(DecodeChunker, NamesWhatWasPassedOverAndWhereTheTextEnded) {
    const ScanCase cases[] = {
        {"Clean", "QUJD\r\nRA==\n", {}, 8, {}},
        {"UnpaddedLines", "QUJD RA\n", {}, {}, {}},
        {"Garbage", "QU*JD", 2, {}, {}},
        {"PadThatPadsNoGroup", "QUJD=QUJD", 4, {}, {}},
        {"PadAfterOneCharacter", "Q=UJD", 1, {}, {}},
        {"TwoTexts", "QQ==\nQUJD", {}, 2, 5},
        {"OnlyPadsAndBreaksAfterTheEnd", "QUI=\n==\r\n", {}, 3, {}},
        {"GarbageAfterTheEndIsNotPassedOver", "QQ== *", {}, 2, 5},
    };
    for (const ScanCase& c : cases) {
        for (const std::size_t part : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(c.name) + " in parts of " + std::to_string(part));
            std::optional<DecodeSplitter> splitter;
            DecodeInPieces(c.text, 64, [&] { return part; }, &splitter);
            const DecodeChunker& chunker = splitter->Chunker();
            EXPECT_EQ(chunker.FirstOther(), c.firstOther);
            EXPECT_EQ(chunker.EndOffset(), c.endOffset);
            EXPECT_EQ(chunker.Ended(), c.endOffset.has_value());
            EXPECT_EQ(chunker.FirstAfterEnd(), c.firstAfterEnd);
            // Scanning goes on past the end of the text, so the count covers the trailing bytes
            // too.
            EXPECT_EQ(chunker.Scanned(), c.text.size());
        }
    }
}

TEST(DecodeChunker, CutsWhereAGroupEnds) {
    DecodeChunker chunker;
    // Six alphabet characters: the piece ends before the second group.
    const auto first = chunker.Scan("QUJD\nRA", false);
    // The four characters of "QUJD" and the newline after them; "RA" waits for the rest of its
    // group.
    EXPECT_EQ(first.take, 5u);
    EXPECT_FALSE(first.last);
    // Its group still open: nothing of the next part can be decoded yet.
    EXPECT_EQ(chunker.Scan("*", false).take, 0u);
    // Each call gets just the new bytes, and take counts within them: the chunker itself remembers
    // the open "RA" from two calls before.
    const auto end = chunker.Scan("==QUJD", false);
    EXPECT_EQ(end.take, 1u);  // up to and with the "=" that ends the text
    EXPECT_TRUE(end.last);
}

// A line of 76 characters is 19 groups, or 57 bytes. With breaks a piece is a multiple of that, so
// 1000 gives 17 lines, 969 bytes; without them whole groups are enough, and 1000 gives 999.
TEST(EncodePieces, AreWholeLinesAndGiveTheTextOfOneCall) {
    EXPECT_EQ(kvzhost::EncodePieceBytes(76, true, 1 << 20), (std::size_t{1} << 20) / 57 * 57);
    EXPECT_EQ(kvzhost::EncodePieceBytes(75, true, 1000), 1000u / 57 * 57);  // 75 breaks as 76
    EXPECT_EQ(kvzhost::EncodePieceBytes(76, false, 1000), 999u);
    EXPECT_EQ(kvzhost::EncodePieceBytes(76, true, 10), 57u);  // at least one line
    EXPECT_EQ(kvzhost::EncodePieceBytes(0, true, 1), 3u);

    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 3000, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const int32_t p = static_cast<int32_t>(random() % 100) - 2;
        const std::string breakBytes = std::string("\r\n\t").substr(0, random() % 4);
        // Breaks need both a positive position and at least one break byte; p runs from -2 to 97
        // and the break from 0 to 3 bytes, so both ways of having none occur.
        const bool breaking = p > 0 && !breakBytes.empty();
        const std::size_t piece = kvzhost::EncodePieceBytes(p, breaking, 1 + random() % 400);
        std::string text;
        // Each call starts counting its line afresh, so a piece that stopped inside a line would
        // shift the breaks after it. The joined text also matches only if a full line at the end
        // of a piece gets its break.
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            text += EncodeOnce(std::string_view(bytes).substr(at, piece), p, breakBytes);
        }
        ASSERT_EQ(text, EncodeOnce(bytes, p, breakBytes)) << "round " << round << " p " << p;
    }
}

// base64's layout: lines of `columns` characters, each ended by a newline,
// also the last one; none at all for one unbroken line.
std::string Base64Layout(const std::string& flat, std::size_t columns) {
    if (columns == 0 || flat.empty()) return flat;
    std::string text;
    // Eight characters at 5 columns become 5, newline, 3, newline: substr shortens the last line
    // by itself.
    for (std::size_t i = 0; i < flat.size(); i += columns) text += flat.substr(i, columns) + "\n";
    return text;
}

TEST(TextLayout, MatchesBase64sLinesWhateverThePieces) {
    std::mt19937 random(5);
    for (int round = 0; round < 1000; ++round) {
        std::string bytes(random() % 2000, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const auto columns = static_cast<int32_t>(random() % 90);
        const kvzhost::TextLayout layout = kvzhost::LayoutFor(columns, "\n", true);
        // One layouter serves all pieces of a round, because a line may run across them: at 5
        // columns, a piece of 3 bytes gives 4 characters, and the line ends one character into the
        // next piece.
        kvzhost::TextLayouter layouter(layout);
        const bool breaking = layout.pluginBreakPosition > 0;
        const std::size_t piece = kvzhost::EncodePieceBytes(layout.pluginBreakPosition, breaking, 1 + random() % 300);
        std::string text;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            text += layouter.Next(
                EncodeOnce(std::string_view(bytes).substr(at, piece), layout.pluginBreakPosition, layout.pluginBreak));
        }
        // Finish comes once, after the last Next, as only then is it known that a short last line
        // is complete. For empty input it is the sole call and must add nothing, since the
        // expected layout is empty too.
        text += layouter.Finish();
        ASSERT_EQ(text, Base64Layout(EncodeOnce(bytes, 0, ""), static_cast<std::size_t>(columns)))
            << "round " << round << " columns " << columns;
    }
}

}  // namespace
