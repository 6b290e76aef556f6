// The AVX-512 primitives on their own, against the reference codec: encoding
// blocks of random bytes, decoding blocks, the classification of every byte
// value at every place of a block, compaction, and the streaming step. The
// kernel suite (tests/kernels) runs the whole set through the drivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/avx512/isa.h"
#include "codec/base64.h"
#include "codec/features.h"
#include "codec/primitives.h"
#include "codec/tables.h"
#include "tests/reference/reference_codec.h"

#if KVZ_FAMILY_x86

#include "codec/x86/target.h"

namespace {

using Block = std::array<unsigned char, 64>;

// Each helper runs one primitive on plain bytes, so that no vector crosses
// into code compiled without AVX-512.
struct Decoded {
    bool anyOutside;
    uint64_t alphabet;
    bool hasPad;
};

}  // namespace

#define KVZ_TARGET_ISA KVZ_AVX512_ISA
#include "codec/target_begin.h"
#include "codec/avx512/primitives.h"

namespace {

using P = kvz::kernels::Avx512Primitives;

void EncodeWithBlock(const unsigned char* source, unsigned char* destination, bool streaming) {
    if (streaming) {
        P::StoreEncoded<true>(destination, P::EncodeBlock(source));
        P::Fence();
    } else {
        P::StoreEncoded<false>(destination, P::EncodeBlock(source));
    }
}

Decoded DecodeWithBlock(const unsigned char* text, unsigned char* destination) {
    const P::Scanned s = P::ScanBlock(text);
    const P::Decoded d = P::DecodeBlock(text);
    P::StoreDecoded(destination, d);
    return {P::AnyOutside(P::OutsideOf(d)), P::AlphabetOf(s), P::HasPad(s)};
}

// The halves' bytes at out[0, 24) and out[32, 56); out holds 64 bytes.
bool DecodeHalvesTo(const unsigned char* low, const unsigned char* high, unsigned char* out) {
    const P::Decoded d = P::DecodeHalves(low, high);
    P::StoreDecodedHalf<0>(out, d);
    P::StoreDecodedHalf<1>(out + 32, d);
    return P::AnyOutside(P::OutsideOf(d));
}

size_t CompactBlock(const unsigned char* text, uint64_t keep, unsigned char* out) {
    return P::Compact(P::ScanBlock(text), keep, out);
}

bool DecodeStreamStep(const unsigned char* text, unsigned char* destination) {
    const bool outside = P::AnyOutside(P::DecodeStreamStep(text, destination));
    P::Fence();
    return outside;
}

bool DecodeStep(const unsigned char* text, unsigned char* destination) {
    return P::AnyOutside(P::DecodeStep(text, destination));
}

}  // namespace
#include "codec/target_end.h"

namespace {

constexpr unsigned char kGuardByte = 0xA5;

bool CpuHasAvx512Set() {
    return kvz::kernels::ReadFeatures().Covers(kvz::kernels::FeaturesOf(KVZ_AVX512_ISA));
}

#define SKIP_WITHOUT_AVX512() \
    if (!CpuHasAvx512Set()) GTEST_SKIP() << "this CPU (or its operating system) lacks AVX-512 F/BW/VL/VBMI/VBMI2"

std::string_view View(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

bool InAlphabet(unsigned char c) { return kvz::tables::kDecodeValue[c] != kvz::tables::kOutside; }

Block RandomAlphabetBlock(std::mt19937& rng) {
    Block b;
    for (auto& c : b) c = static_cast<unsigned char>(kvz::Base64Alphabet[rng() % 64]);
    return b;
}

TEST(Avx512Primitives, EncodeBlockMatchesReference) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const bool streaming = round % 2 == 1;
        // A block's 48 bytes and the 16 after them that EncodeBlock may
        // load (kEncodeReadAfter), which must not change its characters.
        static_assert(P::kEncodeReadBefore == 0 && P::kEncodeReadAfter <= 16);
        std::array<unsigned char, 64> source;
        for (size_t j = 0; j < source.size(); ++j) {
            // The first rounds walk every byte value through every place.
            source[j] = static_cast<unsigned char>(round < 256 && j < 48 ? round + 7 * j : rng());
        }
        // 64 bytes of guard on both sides; a streaming destination is
        // aligned to 64 as the drivers hand it.
        alignas(64) std::array<unsigned char, 192> out;
        out.fill(kGuardByte);
        EncodeWithBlock(source.data(), out.data() + 64, streaming);
        ASSERT_EQ(View(out.data() + 64, 64), reference::Encode(View(source.data(), 48), 0, ""))
            << "round " << round;
        ASSERT_TRUE(std::all_of(out.begin(), out.begin() + 64, [](unsigned char c) { return c == kGuardByte; }));
        ASSERT_TRUE(std::all_of(out.begin() + 128, out.end(), [](unsigned char c) { return c == kGuardByte; }));
    }
}

TEST(Avx512Primitives, DecodeBlockMatchesReferenceOnAlphabetBlocks) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(9);
    for (int round = 0; round < 2000; ++round) {
        const Block text = RandomAlphabetBlock(rng);
        Block out{};
        const Decoded d = DecodeWithBlock(text.data(), out.data());
        EXPECT_FALSE(d.anyOutside);
        EXPECT_EQ(d.alphabet, ~uint64_t{0});
        EXPECT_FALSE(d.hasPad);
        ASSERT_EQ(View(out.data(), 48), reference::Decode(View(text.data(), text.size()))) << "round " << round;
    }
}

// Every byte value at every place of a block of alphabet characters: the
// classification agrees with the alphabet (bytes of 0x80 and above
// included, whose low seven bits name an alphabet character or "="), and
// the groups without that byte decode right.
TEST(Avx512Primitives, ClassifiesEveryByteValueAtEveryPlace) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(1);
    for (int c = 0; c < 256; ++c) {
        for (size_t at = 0; at < 64; ++at) {
            Block text = RandomAlphabetBlock(rng);
            text[at] = static_cast<unsigned char>(c);
            Block out{};
            const Decoded d = DecodeWithBlock(text.data(), out.data());
            const bool outside = !InAlphabet(static_cast<unsigned char>(c));
            ASSERT_EQ(d.anyOutside, outside) << "byte " << c << " at " << at;
            ASSERT_EQ(d.alphabet, outside ? ~(uint64_t{1} << at) : ~uint64_t{0}) << "byte " << c << " at " << at;
            ASSERT_EQ(d.hasPad, c == kvz::kBase64Pad) << "byte " << c << " at " << at;
            for (size_t g = 0; g < 16; ++g) {
                if (outside && g == at / 4) continue;
                ASSERT_EQ(View(out.data() + 3 * g, 3), reference::Decode(View(text.data() + 4 * g, 4)))
                    << "byte " << c << " at " << at << ", group " << g;
            }
        }
    }
}

// Two halves of 32 characters from two places: each half's 24 bytes, and
// whether either held a character outside the alphabet.
TEST(Avx512Primitives, DecodeHalvesDecodesTwoPlacesAsOneBlock) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(11);
    for (int round = 0; round < 2000; ++round) {
        Block low = RandomAlphabetBlock(rng);
        Block high = RandomAlphabetBlock(rng);
        const int spoil = round % 4;  // 0: clean; 1: low half; 2: high half; 3: past both halves (not read)
        const unsigned char junk = static_cast<unsigned char>("=\r\n \x80\xff-_"[rng() % 8]);
        if (spoil == 1) low[rng() % 32] = junk;
        if (spoil == 2) high[rng() % 32] = junk;
        if (spoil == 3) {
            low[32 + rng() % 32] = junk;
            high[32 + rng() % 32] = junk;
        }
        std::array<unsigned char, 64> out;
        out.fill(kGuardByte);
        const bool outside = DecodeHalvesTo(low.data(), high.data(), out.data());
        ASSERT_EQ(outside, spoil == 1 || spoil == 2) << "round " << round;
        if (spoil == 0 || spoil == 3) {
            ASSERT_EQ(View(out.data(), 24), reference::Decode(View(low.data(), 32))) << "round " << round;
            ASSERT_EQ(View(out.data() + 32, 24), reference::Decode(View(high.data(), 32))) << "round " << round;
        }
    }
}

TEST(Avx512Primitives, CompactKeepsTheMarkedCharactersInOrder) {
    SKIP_WITHOUT_AVX512();
    std::mt19937_64 rng(3);
    for (int round = 0; round < 2000; ++round) {
        Block text;
        for (auto& c : text) c = static_cast<unsigned char>(rng());
        const uint64_t keep = round == 0 ? ~uint64_t{0} : round == 1 ? 0 : rng() & rng();
        std::string expected;
        for (size_t j = 0; j < 64; ++j) {
            if ((keep >> j) & 1) expected.push_back(static_cast<char>(text[j]));
        }
        std::array<unsigned char, 128> out;
        out.fill(kGuardByte);
        const size_t count = CompactBlock(text.data(), keep, out.data());
        ASSERT_EQ(count, expected.size()) << "round " << round;
        ASSERT_EQ(View(out.data(), count), expected) << "round " << round;
        ASSERT_TRUE(std::all_of(out.begin() + 64, out.end(), [](unsigned char c) { return c == kGuardByte; }));
    }
}

// Four clean blocks give the bytes of four DecodeBlock calls; one character
// outside the alphabet anywhere among them, and nothing is stored. Streaming
// to an aligned destination, and with ordinary stores to any.
TEST(Avx512Primitives, StreamStepDecodesFourCleanBlocksOrStoresNothing) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(7);
    for (int round = 0; round < 600; ++round) {
        std::array<unsigned char, 256> text;
        for (size_t b = 0; b < 4; ++b) {
            const Block block = RandomAlphabetBlock(rng);
            std::copy(block.begin(), block.end(), text.begin() + 64 * b);
        }
        const bool spoil = round % 3 == 2;
        if (spoil) text[rng() % 256] = static_cast<unsigned char>("=\r\n \x80\xff-_"[rng() % 8]);
        const size_t offset = static_cast<size_t>(round) % 64;
        for (const bool streaming : {true, false}) {
            alignas(64) std::array<unsigned char, 192 + 64 + 64> buffer;
            buffer.fill(kGuardByte);
            unsigned char* const out = buffer.data() + 64 + (streaming ? 0 : offset);
            const bool outside = streaming ? DecodeStreamStep(text.data(), out) : DecodeStep(text.data(), out);
            ASSERT_EQ(outside, spoil) << "round " << round << " streaming " << streaming;
            const size_t written = spoil ? 0 : 192;
            ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + (out - buffer.data()),
                                    [](unsigned char c) { return c == kGuardByte; }));
            ASSERT_TRUE(std::all_of(out + written, buffer.data() + buffer.size(),
                                    [](unsigned char c) { return c == kGuardByte; }));
            if (!spoil) {
                ASSERT_EQ(View(out, 192), reference::Decode(View(text.data(), text.size())))
                    << "round " << round << " streaming " << streaming;
            }
        }
    }
}

}  // namespace

#endif
