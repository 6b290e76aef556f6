// The pieces kvzhost cuts a stream into: coded one by one, they give exactly
// the bytes of one call over the whole (a decode's, text by text where a "="
// ends one and another follows), for random texts (rich in "=", garbage and
// breaks), random settings and pieces down to a single byte.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "block_count.h"
#include "codec/base64.h"
#include "codec/group_count.h"
#include "codec/group_rules.h"
#include "codec/sizes.h"
#include "layout.h"
#include "pieces.h"
#include "same_bytes.h"
#include "texts_reference.h"

namespace {

using kvzhost::DecodeCutter;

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

// What kvzhost must write for `text`: its texts decoded one by one.
std::string DecodeTexts(std::string_view text) { return texts_reference::DecodeTextByText(text, DecodeOnce); }

// The text read in pieces of the sizes `nextPiece` gives, decoded source by
// source as kvzhost does; a source the cutter says decodes to nothing is
// checked to, and not decoded.
template <typename PieceSize>
std::string DecodeInPieces(std::string_view text, std::size_t carryLimit, PieceSize nextPiece,
                           DecodeCutter* keep = nullptr) {
    DecodeCutter cutter(carryLimit);
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t piece = nextPiece();
        const std::size_t got = std::min(piece, text.size() - at);
        // A piece of its own, so that a source that reached past it is caught.
        const std::string read(text.substr(at, got));
        at += got;
        const bool atEnd = got < piece;
        for (const DecodeCutter::Source& source : cutter.Cut(read, atEnd)) {
            const std::string decoded = DecodeOnce(source.Joined());
            if (source.DecodesToNothing()) {
                EXPECT_EQ(decoded, "") << "a source said to decode to nothing: " << source.Joined();
            } else {
                out += decoded;
            }
        }
        if (atEnd) break;
    }
    if (keep) *keep = cutter;
    return out;
}

// Random text from a mix of alphabet characters, "=", line breaks, blanks
// and any other bytes, in proportions that change from text to text.
std::string RandomText(std::mt19937& random, std::size_t size) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uniform_int_distribution<int> weight(0, 10);
    const int alphabet = 5 + weight(random) * 3, pad = weight(random) / 3, blank = weight(random),
              other = weight(random) / 2;
    std::discrete_distribution<int> kind({double(alphabet), double(pad), double(blank), double(other)});
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        switch (kind(random)) {
            case 0: text += kAlphabet[random() % 64]; break;
            case 1: text += '='; break;
            case 2: text += " \t\r\n"[random() % 4]; break;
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
        const std::size_t largest = smallest + random() % (round % 2 ? 8 : 3000);
        const std::size_t carryLimit = random() % 2 ? random() % 8 : std::size_t{64} << 10;
        std::mt19937 sizes(round);
        const std::string pieces = DecodeInPieces(text, carryLimit, [&] {
            return smallest + sizes() % (largest - smallest + 1);
        });
        ASSERT_SAME_BYTES(DecodeTexts(text), pieces) << "round " << round << ", text of " << size << " bytes";
    }
}

TEST(DecodePieces, Base64sTextInLinesOfAnyWidth) {
    // base64's own output at line widths that split groups, and two texts
    // one after the other: each decoded, as base64 decodes them.
    std::mt19937 random(7);
    for (const int width : {1, 3, 4, 5, 75, 76, 77}) {
        std::string bytes(1000 + random() % 100, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        const std::string flat = EncodeOnce(bytes, 0, "");
        std::string text;
        for (std::size_t i = 0; i < flat.size(); i += width) text += flat.substr(i, width) + "\n";
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            EXPECT_SAME_BYTES(bytes + bytes, DecodeInPieces(text + text, 64, [&] { return piece; }))
                << width << " " << piece;
        }
    }
}

// The byte classes as base64 names them, written out here and not taken
// from the code under test.
enum class TextByte { Alphabet, Pad, Blank, Other };

TextByte ExpectedClass(unsigned char c) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (kAlphabet.find(static_cast<char>(c)) != std::string_view::npos) return TextByte::Alphabet;
    if (c == '=') return TextByte::Pad;
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') return TextByte::Blank;
    return TextByte::Other;
}

// What one Cut of the whole of `text` (more to follow) must give, one byte
// at a time by ExpectedClass: where each source ends (at each "=" that
// ends a text, then before the open group), and the first byte passed over.
// For texts with one "=" at most, so that no group's padding comes into it.
struct CutResult {
    std::vector<std::size_t> ends;
    std::optional<uint64_t> firstOther;
    bool operator==(const CutResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const CutResult& r) {
    out << "sources ending at";
    for (const std::size_t end : r.ends) out << " " << end;
    out << ", first other ";
    return r.firstOther ? out << *r.firstOther : out << "none";
}

CutResult CutByteByByte(std::string_view text) {
    CutResult result;
    int place = 0;
    std::size_t groupStart = 0;  // where the open group's first character is
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (ExpectedClass(static_cast<unsigned char>(text[i]))) {
            case TextByte::Alphabet:
                if (place == 0) groupStart = i;
                place = (place + 1) % 4;
                break;
            case TextByte::Blank: break;
            case TextByte::Pad:
                if (place >= 2) {
                    result.ends.push_back(i + 1);
                    begin = i + 1;
                    place = 0;
                    break;
                }
                [[fallthrough]];
            case TextByte::Other:
                if (!result.firstOther) result.firstOther = i;
                break;
        }
    }
    const std::size_t cut = place == 0 ? text.size() : groupStart;
    if (cut > begin) result.ends.push_back(cut);
    return result;
}

CutResult CutWithCutter(std::string_view text) {
    DecodeCutter cutter;
    CutResult result;
    for (const DecodeCutter::Source& source : cutter.Cut(text, false)) {
        EXPECT_TRUE(source.carried.empty());
        result.ends.push_back(source.offset + source.bytes.size());
    }
    result.firstOther = cutter.FirstOther();
    return result;
}

// The cutter counts a clean block (alphabet characters and blanks only)
// in one go, in vectors; any other block byte by byte. One byte of every
// value in every place of a block of alphabet characters: the fast count
// must see it as the byte-by-byte scan does, or the cut moves by a
// character (a blank counted as a character, a character missed, another
// byte taken for clean, and so on). The texts are a block long and more,
// so that every byte falls inside a counted block.
TEST(DecodeCutter, CountsABlockAsItsBytesOneByOne) {
    // A block and a few bytes more, so that every place falls in a counted
    // block and the count shows in the cut after it.
    std::string text(2048 + 3, 'Q');
    // What the byte-by-byte scan gives depends on the byte's class alone:
    // worked out once per class and place.
    const unsigned char kOfClass[] = {'Q', '=', ' ', '*'};
    std::vector<CutResult> expected[4];
    for (int kind = 0; kind < 4; ++kind) {
        for (std::size_t at = 0; at < 2048; ++at) {
            text[at] = static_cast<char>(kOfClass[kind]);
            expected[kind].push_back(CutByteByByte(text));
            text[at] = 'Q';
        }
    }
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        const auto& want = expected[static_cast<int>(ExpectedClass(byte))];
        int failures = 0;
        for (std::size_t at = 0; at < 2048 && failures < 3; ++at) {
            text[at] = static_cast<char>(byte);
            const CutResult got = CutWithCutter(text);
            text[at] = 'Q';
            if (got != want[at]) {
                ADD_FAILURE() << "byte " << c << " at " << at << ": " << got << ", expected " << want[at];
                ++failures;
            }
        }
    }
}

// Each count this processor runs, against the codec's own byte by byte:
// every byte value in every place of a clean block (alphabet characters and
// blanks), and clean blocks of random mixes.
TEST(BlockCount, EveryWidthCountsAsTheCodecDoes) {
    const kvzhost::BlockCounters usable = kvzhost::UsableBlockCounters();
    ASSERT_GE(usable.count, 1);
    std::mt19937 random(3);
    std::string block(kvz::count::kBlock, 'Q');
    const auto expected = [&] {
        kvz::count::BlockCount count;
        for (const char c : block) {
            const auto byte = static_cast<unsigned char>(c);
            count.alphabet += kvz::rules::IsAlphabet(byte) ? 1 : 0;
            count.clean = count.clean && (kvz::rules::IsAlphabet(byte) || kvz::count::IsBlank(byte));
        }
        return count;
    };
    for (int round = 0; round < 40; ++round) {
        for (char& c : block) c = random() % 8 == 0 ? "\n\r\t "[random() % 4] : kvz::Base64Alphabet[random() % 64];
        for (int value = 0; value < 256; ++value) {
            const std::size_t at = (static_cast<std::size_t>(round) * 256 + static_cast<std::size_t>(value)) % block.size();
            const char kept = block[at];
            block[at] = static_cast<char>(value);
            const kvz::count::BlockCount want = expected();
            for (int i = 0; i < usable.count; ++i) {
                const kvz::count::BlockCount got = usable.counters[i](reinterpret_cast<const unsigned char*>(block.data()));
                ASSERT_EQ(got.alphabet, want.alphabet) << "count " << i << ", byte " << value << " at " << at;
                ASSERT_EQ(got.clean, want.clean) << "count " << i << ", byte " << value << " at " << at;
            }
            block[at] = kept;
        }
    }
}

// Long clean runs with one byte just outside the alphabet in them (its
// neighbours in ASCII, the high-bit twins of alphabet characters, the
// extremes): random texts hold such a byte in an otherwise clean block too
// rarely to test it. A wrong class cuts the stream inside a group and loses
// a byte, which decoding the whole in pieces then shows.
TEST(DecodePieces, CleanRunsWithAByteJustOutsideTheAlphabet) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned char nearMisses[] = {'-', '_', '.', ',', '*', ':', ';', '@', '[', '`', '{', '\\', ']', '^', '|',
                                        '~', '!', '"', '=', 0x00, 0x0b, 0x0c, 0x1f, 0x7f, 0x80, 0xab, 0xaf, 0xb0,
                                        0xb9, 0xc1, 0xda, 0xe1, 0xfa, 0xff};
    std::mt19937 random(404);
    for (const unsigned char miss : nearMisses) {
        for (int round = 0; round < 8; ++round) {
            std::string text;
            const std::size_t size = (16 << 10) + random() % 4096;
            for (std::size_t i = 0; i < size; ++i) {
                text += random() % 64 == 0 ? "\n\r \t"[random() % 4] : kAlphabet[random() % 64];
            }
            text[random() % size] = static_cast<char>(miss);
            const std::size_t piece = round % 2 ? 4096 + random() % 8192 : 1 + random() % 5000;
            ASSERT_SAME_BYTES(DecodeTexts(text), DecodeInPieces(text, 64 << 10, [&] { return piece; }))
                << "byte " << int(miss) << ", round " << round;
        }
    }
}

struct FoundCase {
    const char* name;
    std::string text;
    std::optional<uint64_t> firstOther;
    std::optional<uint64_t> surplusPad;      // and the "=" that ended its text:
    std::optional<uint64_t> surplusEnding;
    std::optional<uint64_t> unpadded;        // where, and whether a "=" ended the group
    bool unpaddedEnding = false;
    std::optional<uint64_t> lone;
};

TEST(DecodeCutter, NamesWhatWasPassedOverDroppedOrLeftUnpadded) {
    const FoundCase cases[] = {
        {"Clean", "QUJD\r\nRA==\n", {}, {}, {}, {}, false, {}},
        {"UnpaddedLines", "QUJD RA\n", {}, {}, {}, 6, false, {}},
        {"Garbage", "QU*JD", 2, {}, {}, {}, false, {}},
        {"PadThatPadsNoGroup", "QUJD=QUJD", 4, {}, {}, {}, false, {}},
        {"PadAfterOneCharacter", "Q=UJD", 1, {}, {}, {}, false, {}},
        {"TwoTexts", "QQ==\nQUJD", {}, {}, {}, {}, false, {}},
        {"PaddingAcrossBreaks", "QQ=\r\n=QUJD", {}, {}, {}, {}, false, {}},
        {"ShortPaddingThenAText", "QQ=\nQUJD", {}, {}, {}, 2, true, {}},
        {"ShortPaddingAtTheEnd", "QUJDQQ=\n", {}, {}, {}, 6, true, {}},
        {"SurplusPads", "QUI=\n==\r\n", {}, 5, 3, {}, false, {}},
        {"GarbageAfterTheEndIsPassedOver", "QQ== *QUJD", 5, {}, {}, {}, false, {}},
        {"GarbageInThePadding", "QQ=*=QUJD", 3, {}, {}, {}, false, {}},
        {"GarbageThenASurplusPad", "QQ==*=QUJD", 4, 5, 2, {}, false, {}},
        {"LoneLast", "QUJDR\n", {}, {}, {}, {}, false, 4},
        {"LoneAfterATextEnded", "QQ==R", {}, {}, {}, {}, false, 4},
    };
    for (const FoundCase& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{100}}) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            DecodeCutter cutter;
            EXPECT_SAME_BYTES(DecodeTexts(c.text), DecodeInPieces(c.text, 64, [&] { return piece; }, &cutter));
            EXPECT_EQ(cutter.FirstOther(), c.firstOther);
            EXPECT_EQ(cutter.SurplusPad().has_value(), c.surplusPad.has_value());
            if (const auto surplus = cutter.SurplusPad()) {
                EXPECT_EQ(surplus->pad, c.surplusPad);
                EXPECT_EQ(surplus->ending, c.surplusEnding);
            }
            EXPECT_EQ(cutter.UnpaddedGroup().has_value(), c.unpadded.has_value());
            if (const auto unpadded = cutter.UnpaddedGroup()) {
                EXPECT_EQ(unpadded->at, c.unpadded);
                EXPECT_EQ(unpadded->ending, c.unpaddedEnding);
            }
            EXPECT_EQ(cutter.LoneLast(), c.lone);
            EXPECT_EQ(cutter.Scanned(), c.text.size());
        }
    }
}

TEST(DecodeCutter, CutsWhereAGroupEndsAndWhereAPadEndsAText) {
    DecodeCutter cutter;
    // Six alphabet characters: the source ends before the second group.
    const auto& first = cutter.Cut("QUJD\nRA", false);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].bytes, "QUJD\n");
    EXPECT_EQ(first[0].alphabet, 4u);
    // Its group still open: nothing of the next piece can be decoded yet.
    EXPECT_TRUE(cutter.Cut("*", false).empty());
    // The "=" ends the text with the carried group; the text after it is
    // one of its own, its first "=" the padding of the one before.
    const auto& end = cutter.Cut("==QUJD", false);
    ASSERT_EQ(end.size(), 2u);
    EXPECT_EQ(end[0].carried, "RA*");
    EXPECT_EQ(end[0].bytes, "=");
    EXPECT_EQ(end[0].alphabet, 2u);
    EXPECT_EQ(end[1].carried, "");
    EXPECT_EQ(end[1].bytes, "=QUJD");
    EXPECT_EQ(end[1].offset, 1u);
    EXPECT_FALSE(end[1].DecodesToNothing());
    // A lone character at the end decodes to nothing.
    const auto& last = cutter.Cut("Q\n", true);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].DecodesToNothing());
    EXPECT_EQ(cutter.LoneLast(), std::optional<uint64_t>(14));
}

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
        const bool breaking = p > 0 && !breakBytes.empty();
        const std::size_t piece = kvzhost::EncodePieceBytes(p, breaking, 1 + random() % 400);
        std::string text;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            text += EncodeOnce(std::string_view(bytes).substr(at, piece), p, breakBytes);
        }
        ASSERT_SAME_BYTES(EncodeOnce(bytes, p, breakBytes), text) << "round " << round << " p " << p;
    }
}

// base64's layout: lines of `columns` characters, each ended by a newline,
// also the last one; none at all for one unbroken line.
std::string Base64Layout(const std::string& flat, std::size_t columns) {
    if (columns == 0 || flat.empty()) return flat;
    std::string text;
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
        kvzhost::TextLayouter layouter(layout);
        const bool breaking = layout.pluginBreakPosition > 0;
        const std::size_t piece = kvzhost::EncodePieceBytes(layout.pluginBreakPosition, breaking, 1 + random() % 300);
        std::string text;
        std::string buffer;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            text += layouter.Next(
                EncodeOnce(std::string_view(bytes).substr(at, piece), layout.pluginBreakPosition, layout.pluginBreak),
                buffer);
        }
        text += layouter.Finish();
        ASSERT_SAME_BYTES(Base64Layout(EncodeOnce(bytes, 0, ""), static_cast<std::size_t>(columns)), text)
            << "round " << round << " columns " << columns;
    }
}

}  // namespace
