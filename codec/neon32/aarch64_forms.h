// The AArch64 NEON intrinsics that the shared NEON blocks
// (codec/neon_common/blocks.h) use and ARMv7 lacks, in ARMv7's
// instructions: look-ups over a table of 64 bytes from vtbl/vtbx over 32,
// the across-vector maximum from pairwise maxima, and the 128-bit forms of
// pairwise add, compare and the four-vector load. Each does what AArch64's
// does, out-of-range indices included. Declared in the blocks' namespace
// before the blocks, whose unqualified calls then find them. Set code:
// included inside the target region of codec/neon32/neon32.cpp only.
#pragma once

namespace kvz::neon {

inline uint8x16x4_t vld1q_u8_x4(const uint8_t* p) noexcept {
    return {{vld1q_u8(p), vld1q_u8(p + 16), vld1q_u8(p + 32), vld1q_u8(p + 48)}};
}

// The first and last 32 bytes of a 64-byte table, as vtbl4 takes them.
inline uint8x8x4_t TableHalf(const uint8x16_t& a, const uint8x16_t& b) noexcept {
    return {{vget_low_u8(a), vget_high_u8(a), vget_low_u8(b), vget_high_u8(b)}};
}

// Index i of the table, 0 for i of 64 and above.
inline uint8x16_t vqtbl4q_u8(const uint8x16x4_t& table, uint8x16_t index) noexcept {
    const uint8x8x4_t low = TableHalf(table.val[0], table.val[1]);
    const uint8x8x4_t high = TableHalf(table.val[2], table.val[3]);
    const auto look = [&](uint8x8_t i) noexcept { return vtbx4_u8(vtbl4_u8(low, i), high, vsub_u8(i, vdup_n_u8(32))); };
    return vcombine_u8(look(vget_low_u8(index)), look(vget_high_u8(index)));
}

// Index i of the table, the lane of `fallback` for i of 64 and above.
inline uint8x16_t vqtbx4q_u8(uint8x16_t fallback, const uint8x16x4_t& table, uint8x16_t index) noexcept {
    const uint8x8x4_t low = TableHalf(table.val[0], table.val[1]);
    const uint8x8x4_t high = TableHalf(table.val[2], table.val[3]);
    const auto look = [&](uint8x8_t f, uint8x8_t i) noexcept {
        return vtbx4_u8(vtbx4_u8(f, low, i), high, vsub_u8(i, vdup_n_u8(32)));
    };
    return vcombine_u8(look(vget_low_u8(fallback), vget_low_u8(index)),
                       look(vget_high_u8(fallback), vget_high_u8(index)));
}

inline uint8_t vmaxvq_u8(uint8x16_t v) noexcept {
    uint8x8_t m = vpmax_u8(vget_low_u8(v), vget_high_u8(v));
    m = vpmax_u8(m, m);
    m = vpmax_u8(m, m);
    m = vpmax_u8(m, m);
    return vget_lane_u8(m, 0);
}

// The sums of adjacent lanes of a, then those of b.
inline uint8x16_t vpaddq_u8(uint8x16_t a, uint8x16_t b) noexcept {
    return vcombine_u8(vpadd_u8(vget_low_u8(a), vget_high_u8(a)), vpadd_u8(vget_low_u8(b), vget_high_u8(b)));
}

inline uint8x16_t vcltzq_s8(int8x16_t v) noexcept { return vcltq_s8(v, vdupq_n_s8(0)); }

}  // namespace kvz::neon
