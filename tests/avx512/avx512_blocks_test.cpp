// The AVX-512 block algorithms on their own, against the reference codec:
// encoding whole groups at every count and alignment, and decoding spans of
// clean text, lines, garbage of every byte value and text with "=", with
// guard bytes around every output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/avx512/blocks.h"
#include "codec/tables.h"
#include "tests/reference/reference_codec.h"

#if KVZ_AVX512_KERNELS

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kGuard = 64;
constexpr unsigned char kGuardByte = 0xA5;

bool CpuHasAvx512Set() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2");
}

#define SKIP_WITHOUT_AVX512()                                                                                 \
    if (!CpuHasAvx512Set()) GTEST_SKIP() << "this CPU (or its operating system) lacks AVX-512 F/BW/VL/VBMI/VBMI2"

// A buffer with guard bytes on both sides, at a chosen offset.
struct Guarded {
    Bytes storage;
    size_t offset;
    size_t size;
    Guarded(size_t size, size_t alignment)
        : storage(size + alignment + 2 * kGuard, kGuardByte), offset(kGuard + alignment), size(size) {}
    unsigned char* data() { return storage.data() + offset; }
    bool GuardsIntact() const {
        for (size_t k = 0; k < storage.size(); ++k) {
            if ((k < offset || k >= offset + size) && storage[k] != kGuardByte) return false;
        }
        return true;
    }
};

KVZ_TARGET_AVX512 void EncodeWithBlocks(const unsigned char* source, size_t groups, unsigned char* destination) {
    const kvz::avx512::EncodeConstants k = kvz::avx512::LoadEncodeConstants();
    kvz::avx512::EncodeGroups(source, groups, destination, k);
}

KVZ_TARGET_AVX512 kvz::avx512::DecodedSpan DecodeWithBlocks(const unsigned char* text, size_t length,
                                                            unsigned char* destination, size_t capacity) {
    const kvz::avx512::DecodeConstants k = kvz::avx512::LoadDecodeConstants();
    return kvz::avx512::DecodeSpan(text, length, destination, capacity, k);
}

std::string_view View(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

TEST(Avx512Blocks, EncodeGroupsMatchesReferenceAtEveryCountAndAlignment) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(5);
    for (size_t groups = 0; groups <= 300; ++groups) {
        for (size_t a = 0; a < 64; a += (groups < 40 ? 1 : 7)) {
            // The input sits right before its guard bytes, so a load past
            // its end would read them (and change nothing) or fault.
            Guarded in(groups * 3, a);
            for (size_t j = 0; j < groups * 3; ++j) in.data()[j] = static_cast<unsigned char>(rng());
            Guarded out(groups * 4, (a * 5) % 64);
            EncodeWithBlocks(in.data(), groups, out.data());
            ASSERT_EQ(View(out.data(), groups * 4), reference::Encode(View(in.data(), groups * 3), 0, ""))
                << "groups=" << groups << " align=" << a;
            ASSERT_TRUE(out.GuardsIntact()) << "groups=" << groups;
        }
    }
}

TEST(Avx512Blocks, EncodeGroupsOfEveryByteValue) {
    SKIP_WITHOUT_AVX512();
    Bytes source(3 * 256);
    for (size_t j = 0; j < source.size(); ++j) source[j] = static_cast<unsigned char>(j * 7 + j / 256);
    Bytes out(4 * 256);
    EncodeWithBlocks(source.data(), 256, out.data());
    EXPECT_EQ(View(out.data(), out.size()), reference::Encode(View(source.data(), source.size()), 0, ""));
}

// Text shapes: clean, 76-column CR LF lines, 10% garbage, mostly garbage
// of every byte value ("=" excepted), and "=" scattered in.
Bytes MakeText(size_t n, int shape, std::mt19937& rng) {
    Bytes t(n);
    for (size_t j = 0; j < n; ++j) {
        unsigned char c = static_cast<unsigned char>(kvz::Base64Alphabet[rng() % 64]);
        const unsigned r = rng() % 100;
        switch (shape) {
            case 0: break;
            case 1: if (j % 78 == 76) c = '\r'; else if (j % 78 == 77) c = '\n'; break;
            case 2: if (r < 10) c = static_cast<unsigned char>(rng()); break;
            case 3: if (r < 70) c = static_cast<unsigned char>(rng()); break;
            default: if (r < 2) c = '='; else if (r < 10) c = static_cast<unsigned char>(rng()); break;
        }
        if (shape < 4 && c == '=') c = '\n';
        t[j] = c;
    }
    return t;
}

size_t AlphabetCount(const unsigned char* p, size_t n) {
    return static_cast<size_t>(
        std::count_if(p, p + n, [](unsigned char c) { return kvz::tables::kDecodeValue[c] != kvz::tables::kOutside; }));
}

// A span's result is right when it decoded whole groups of its text by the
// rules, ended right after a group, met no "=", and left only what it must:
// nothing but a last partial group, unless a "=" or the room stopped it.
void ExpectSpanDecoded(const Bytes& text, size_t capacity, size_t alignment, const std::string& where) {
    Guarded in(text.size(), alignment);
    if (!text.empty()) std::memcpy(in.data(), text.data(), text.size());
    Guarded out(capacity, (alignment * 3) % 64);
    const kvz::avx512::DecodedSpan span = DecodeWithBlocks(in.data(), text.size(), out.data(), capacity);
    ASSERT_TRUE(out.GuardsIntact()) << where;
    ASSERT_LE(span.consumed, text.size()) << where;
    ASSERT_LE(span.written, capacity) << where;
    const size_t used = AlphabetCount(text.data(), span.consumed);
    ASSERT_EQ(used % 4, 0u) << where;
    ASSERT_EQ(span.written, used / 4 * 3) << where;
    if (span.consumed > 0) {
        ASSERT_NE(kvz::tables::kDecodeValue[text[span.consumed - 1]], kvz::tables::kOutside) << where;
    }
    ASSERT_EQ(std::find(text.begin(), text.begin() + static_cast<ptrdiff_t>(span.consumed), '='),
              text.begin() + static_cast<ptrdiff_t>(span.consumed))
        << where;
    ASSERT_EQ(View(out.data(), span.written), reference::Decode(View(text.data(), span.consumed))) << where;
    const auto pad = std::find(text.begin(), text.end(), '=');
    const size_t stop = static_cast<size_t>(pad - text.begin());
    if (capacity >= text.size()) {
        // Room for everything (the output is never longer than the text):
        // only a partial group may be left before the end or the first "=".
        ASSERT_LT(AlphabetCount(text.data() + span.consumed, stop - span.consumed), 4u) << where;
    }
}

TEST(Avx512Blocks, DecodeSpanMatchesReferenceForEveryShapeAndLength) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(9);
    for (int shape = 0; shape <= 4; ++shape) {
        for (int variant = 0; variant < 4; ++variant) {
            const Bytes text = MakeText(700, shape, rng);
            for (size_t n = 0; n <= text.size(); n += (n < 200 ? 1 : 5)) {
                const Bytes input(text.begin(), text.begin() + static_cast<ptrdiff_t>(n));
                const size_t a = (n * 13 + variant) % 64;
                ExpectSpanDecoded(input, n, a,
                                  "shape=" + std::to_string(shape) + " n=" + std::to_string(n));
                if (HasFailure()) return;
            }
        }
    }
}

TEST(Avx512Blocks, DecodeSpanStaysWithinItsRoom) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(3);
    const Bytes text = MakeText(2000, 2, rng);
    for (size_t capacity = 0; capacity <= 400; ++capacity) {
        ExpectSpanDecoded(text, capacity, capacity % 64, "capacity=" + std::to_string(capacity));
        if (HasFailure()) return;
    }
}

// Every byte value, each in every position of a block: the classification
// must agree with the alphabet for all 256, bytes of 0x80 and above included.
TEST(Avx512Blocks, DecodeSpanClassifiesEveryByteValue) {
    SKIP_WITHOUT_AVX512();
    std::mt19937 rng(1);
    for (int c = 0; c < 256; ++c) {
        if (c == '=') continue;
        Bytes text = MakeText(256, 0, rng);
        for (size_t j = static_cast<size_t>(c) % 7; j < text.size(); j += 7) text[j] = static_cast<unsigned char>(c);
        ExpectSpanDecoded(text, text.size(), 0, "byte=" + std::to_string(c));
        if (HasFailure()) return;
    }
}

}  // namespace

#endif
