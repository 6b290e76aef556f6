// The AArch64 NEON forms that 32-bit ARM lacks (codec/neon32/aarch64_forms.h)
// against what AArch64 defines them to do, lane by lane: the table
// look-ups with every index value (those past the table give 0, or keep
// the fallback's lane), the across-vector maximum, pairwise add and
// compare. Compiled for NEON; run on a processor that has it.
#include <gtest/gtest.h>

#include <arm_neon.h>

#include <array>
#include <cstdint>
#include <random>

#include "codec/neon32/aarch64_forms.h"

namespace {

namespace neon = kvz::neon;
using Lanes = std::array<uint8_t, 16>;

Lanes ToLanes(uint8x16_t v) {
    Lanes l{};
    vst1q_u8(l.data(), v);
    return l;
}

uint8x16_t FromLanes(const Lanes& l) { return vld1q_u8(l.data()); }

Lanes RandomLanes(std::mt19937& rng) {
    Lanes l{};
    for (auto& b : l) b = static_cast<uint8_t>(rng());
    return l;
}

// Every index value 0..255 in sixteen vectors, then random ones.
std::array<Lanes, 16> EveryIndex() {
    std::array<Lanes, 16> all{};
    for (size_t i = 0; i < 256; ++i) all[i / 16][i % 16] = static_cast<uint8_t>(i);
    return all;
}

TEST(Aarch64Forms, TableLookupsGiveTheTablesLaneOrZeroOrTheFallback) {
    std::mt19937 rng(61);
    std::array<uint8_t, 64> table{};
    for (auto& b : table) b = static_cast<uint8_t>(rng() | 1);  // no 0, so that a lost lane shows
    const uint8x16x4_t quad = neon::vld1q_u8_x4(table.data());
    for (const Lanes& index : EveryIndex()) {
        const Lanes fallback = RandomLanes(rng);
        const Lanes t4 = ToLanes(neon::vqtbl4q_u8(quad, FromLanes(index)));
        const Lanes x4 = ToLanes(neon::vqtbx4q_u8(FromLanes(fallback), quad, FromLanes(index)));
        for (size_t k = 0; k < 16; ++k) {
            const uint8_t i = index[k];
            EXPECT_EQ(t4[k], i < 64 ? table[i] : 0) << "vqtbl4q index " << int{i};
            EXPECT_EQ(x4[k], i < 64 ? table[i] : fallback[k]) << "vqtbx4q index " << int{i};
        }
    }
}

TEST(Aarch64Forms, AcrossPairwiseAndCompareDoWhatAarch64Does) {
    std::mt19937 rng(67);
    for (int round = 0; round < 500; ++round) {
        Lanes a = RandomLanes(rng);
        const Lanes b = RandomLanes(rng);
        if (round < 16) {
            a.fill(0);
            a[static_cast<size_t>(round)] = 0xFF;  // the maximum in each lane in turn
        }
        uint8_t max = 0;
        for (uint8_t v : a) max = v > max ? v : max;
        EXPECT_EQ(neon::vmaxvq_u8(FromLanes(a)), max);

        const Lanes sums = ToLanes(neon::vpaddq_u8(FromLanes(a), FromLanes(b)));
        const Lanes negative = ToLanes(neon::vcltzq_s8(vreinterpretq_s8_u8(FromLanes(a))));
        for (size_t k = 0; k < 16; ++k) {
            const Lanes& half = k < 8 ? a : b;
            const size_t j = 2 * (k % 8);
            EXPECT_EQ(sums[k], static_cast<uint8_t>(half[j] + half[j + 1])) << "vpaddq lane " << k;
            EXPECT_EQ(negative[k], a[k] >= 0x80 ? 0xFF : 0x00) << "vcltzq lane " << k;
        }
    }
}

}  // namespace
