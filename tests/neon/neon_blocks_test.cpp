// The NEON blocks one by one against the reference codec: a wrong lane, shift
// or table entry shows here on the block that has it, before the drivers
// mix it with heads and tails. Then what only the NEON set does: its
// streaming stores decode output beyond the caches. AArch64 builds only
// (tests/neon/CMakeLists.txt).
#include <gtest/gtest.h>

#include "codec/arm64/target.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "codec/kernel_set.h"
#include "codec/neon/streaming_stores.h"
#include "codec/neon_common/blocks.h"
#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"

namespace {

namespace neon = kvz::neon;
using Block64 = std::array<unsigned char, 64>;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool InAlphabet(unsigned char c) { return kAlphabet.find(static_cast<char>(c)) != std::string_view::npos; }

std::string_view View(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// 64 characters: alphabet characters with every other byte value mixed in at
// the given rate (percent), "=" included.
Block64 MixedText(std::mt19937& rng, unsigned outsidePercent) {
    Block64 text{};
    for (auto& c : text) {
        const unsigned r = static_cast<unsigned>(rng());
        c = r % 100 < outsidePercent ? static_cast<unsigned char>(r >> 8)
                                     : static_cast<unsigned char>(kAlphabet[(r >> 8) % 64]);
    }
    return text;
}

TEST(NeonBlocks, EncodeGivesTheReferenceTextOfSixteenGroups) {
    const neon::EncodeTables t = neon::LoadEncodeTables();
    std::mt19937 rng(41);
    for (int round = 0; round < 2000; ++round) {
        std::array<unsigned char, neon::kEncodeBlockBytes> bytes{};
        // The first rounds: all zero bits, all one bits; then random.
        for (auto& b : bytes) b = round == 0 ? 0x00 : round == 1 ? 0xFF : static_cast<unsigned char>(rng());
        std::array<unsigned char, neon::kEncodeBlockChars + 16> out{};
        out.fill(0xA5);
        const uint8x16x4_t chars = neon::EncodeChars(t, bytes.data());
        neon::StoreChars(out.data(), chars);
        ASSERT_EQ(View(out.data(), neon::kEncodeBlockChars), reference::Encode(View(bytes.data(), bytes.size()), 0, ""))
            << "round " << round;
        ASSERT_TRUE(std::all_of(out.begin() + neon::kEncodeBlockChars, out.end(), [](unsigned char c) { return c == 0xA5; }));
        // The streaming form, which interleaves in registers, writes the same.
        alignas(16) std::array<unsigned char, neon::kEncodeBlockChars + 16> streamed{};
        streamed.fill(0xA5);
        neon::StoreCharsStreaming(streamed.data(), chars);
        neon::FenceStreaming();
        ASSERT_EQ(streamed, out) << "round " << round;
    }
}

// Every byte value, in four blocks: its value where it is in the alphabet,
// the high bit where it is not, and the mask bit in text order.
TEST(NeonBlocks, TranslateClassifiesEveryByteValue) {
    const neon::DecodeTables t = neon::LoadDecodeTables();
    std::array<unsigned char, 256> all{};
    for (size_t c = 0; c < all.size(); ++c) all[c] = static_cast<unsigned char>(c);
    // Also in reverse, so that each value meets another lane of its group.
    std::array<unsigned char, 256> reversed = all;
    std::reverse(reversed.begin(), reversed.end());
    for (const auto* text : {all.data(), reversed.data()}) {
        for (size_t block = 0; block < 4; ++block) {
            const unsigned char* chars = text + 64 * block;
            const neon::TranslatedBlock translated = neon::TranslateBlock(t, chars);
            uint64_t expectedMask = 0;
            for (size_t k = 0; k < 64; ++k) {
                const unsigned char c = chars[k];
                const uint8_t value = translated.values.val[k % 4][k / 4];
                if (InAlphabet(c)) {
                    EXPECT_EQ(value, kAlphabet.find(static_cast<char>(c))) << "character " << int{c};
                } else {
                    EXPECT_NE(value & 0x80, 0) << "character " << int{c} << " taken for the alphabet";
                    expectedMask |= uint64_t{1} << k;
                }
            }
            EXPECT_EQ(neon::ScanText(t, chars).outside, expectedMask) << "block " << block;
            EXPECT_EQ(neon::AnyOutside(neon::CombinedValues(translated)), expectedMask != 0) << "block " << block;
        }
    }
}

TEST(NeonBlocks, PackGivesTheReferenceBytesOfCleanText) {
    const neon::DecodeTables t = neon::LoadDecodeTables();
    std::mt19937 rng(43);
    for (int round = 0; round < 2000; ++round) {
        const Block64 text = MixedText(rng, 0);
        const neon::TranslatedBlock translated = neon::TranslateBlock(t, text.data());
        ASSERT_FALSE(neon::AnyOutside(neon::CombinedValues(translated)));
        const neon::ScannedText scanned = neon::ScanText(t, text.data());
        ASSERT_EQ(scanned.outside, 0u);
        ASSERT_FALSE(scanned.pad);
        std::array<unsigned char, neon::kDecodeBlockBytes + 16> out{};
        out.fill(0xA5);
        const uint8x16x3_t bytes = neon::PackValues(translated);
        neon::StoreBytes(out.data(), bytes);
        ASSERT_EQ(View(out.data(), neon::kDecodeBlockBytes), reference::Decode(View(text.data(), text.size())))
            << "round " << round;
        ASSERT_TRUE(std::all_of(out.begin() + neon::kDecodeBlockBytes, out.end(), [](unsigned char c) { return c == 0xA5; }));
        alignas(16) std::array<unsigned char, neon::kDecodeBlockBytes + 16> streamed{};
        streamed.fill(0xA5);
        neon::StoreBytesStreaming(streamed.data(), bytes);
        neon::FenceStreaming();
        ASSERT_EQ(streamed, out) << "round " << round;
        // The same characters as the ends of two lines: the halves of the
        // block translated apart give the same bytes, half by half.
        const std::array<unsigned char, 32> low = [&] {
            std::array<unsigned char, 32> h{};
            std::copy_n(text.begin(), 32, h.begin());
            return h;
        }();
        const neon::TranslatedBlock halves = neon::TranslateHalves(t, low.data(), text.data() + 32);
        std::array<unsigned char, neon::kDecodeBlockBytes + 16> halfOut{};
        halfOut.fill(0xA5);
        neon::StoreHalfBytes<1>(halfOut.data() + 24, neon::PackValues(halves));
        neon::StoreHalfBytes<0>(halfOut.data(), neon::PackValues(halves));
        ASSERT_EQ(halfOut, out) << "round " << round;
    }
}

// From a single stray character to text that is all garbage: the kept
// characters are the alphabet characters in order, the count is theirs, the
// mask and the pad test agree with a plain scan, and nothing is written
// past the 64 bytes the block may use.
TEST(NeonBlocks, CompactKeepsTheAlphabetCharactersInOrder) {
    const neon::DecodeTables t = neon::LoadDecodeTables();
    std::mt19937 rng(47);
    for (unsigned percent : {1u, 5u, 10u, 30u, 50u, 90u, 100u}) {
        for (int round = 0; round < 500; ++round) {
            const Block64 text = MixedText(rng, percent);
            std::string kept;
            uint64_t mask = 0;
            for (size_t k = 0; k < text.size(); ++k) {
                if (InAlphabet(text[k])) {
                    kept.push_back(static_cast<char>(text[k]));
                } else {
                    mask |= uint64_t{1} << k;
                }
            }
            const neon::ScannedText scanned = neon::ScanText(t, text.data());
            ASSERT_EQ(scanned.outside, mask) << percent << "% round " << round;
            ASSERT_EQ(scanned.pad, std::find(text.begin(), text.end(), '=') != text.end());
            std::array<unsigned char, 64 + 16> out{};
            out.fill(0xA5);
            const size_t count = neon::CompactText(scanned.chars, ~mask, out.data());
            ASSERT_EQ(View(out.data(), count), kept) << percent << "% round " << round;
            ASSERT_TRUE(std::all_of(out.begin() + 64, out.end(), [](unsigned char c) { return c == 0xA5; }));
        }
    }
}

// Output beyond the caches is decoded with streaming stores. Clean text,
// and text with a stretch of garbage that stops them half-way, at output
// placements that are not aligned.
TEST(NeonBlocks, DecodingBeyondTheCachesGivesTheReferenceBytes) {
    ASSERT_STREQ(kvz::kernels::ActiveKernels().name, "neon");
    std::mt19937 rng(53);
    const std::string bytes = harness::RandomBytes(rng, kvz::kernels::kStreamingOutputBytes + 4099);
    const std::string text = reference::Encode(bytes, 0, "");
    std::string garbledText = text;
    garbledText.insert(garbledText.size() / 3, "\r\n*\xa0 -_\t");
    const std::string& garbled = garbledText;
    for (const std::string* t : {&text, &garbled}) {
        for (const size_t offset : {size_t{0}, size_t{1}, size_t{13}}) {
            const harness::CodecRun run = harness::CodecDecode(*t, {0, offset, 64});
            ASSERT_EQ(run.output.size(), bytes.size()) << "offset " << offset;
            ASSERT_TRUE(run.output == bytes) << "offset " << offset << (t == &garbled ? ", garbled" : ", clean");
            ASSERT_TRUE(run.guardsIntact) << "offset " << offset;
        }
    }
}

}  // namespace

