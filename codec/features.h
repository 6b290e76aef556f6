// The processor features a kernel set may need, as one bit set: what the
// CPU reports and the register state the operating system saves for it.
// Each family reads its own once (x86/features.cpp, arm64/features.cpp);
// choosing a set from them is a pure function (codec/kernel_set.h), so that
// a table of made-up processors can check every choice on any machine.
#pragma once

#include <cstdint>
#include <initializer_list>

#ifdef KVZ_IN_TARGET_REGION
#error "codec/features.h is baseline code: include it before the target region"
#endif

namespace kvz::kernels {

enum class Feature : unsigned {
    // x86, from cpuid.
    kSse2,
    kSse3,
    kSsse3,
    kSse41,
    kSse42,
    kPopcnt,
    kAvx,
    kAvx2,
    kBmi1,
    kBmi2,
    kAvx512F,
    kAvx512Bw,
    kAvx512Vl,
    kAvx512Vbmi,
    kAvx512Vbmi2,
    // x86, from XCR0: the operating system saves XMM and YMM state, and
    // beside them the opmask and all of ZMM0-31.
    kOsYmmState,
    kOsZmmState,
    // AArch64: Advanced SIMD, and SVE from the kernel's hwcaps.
    kAsimd,
    kSve,
    kCount,
};
static_assert(static_cast<unsigned>(Feature::kCount) <= 64, "Features holds 64 bits");

class Features {
public:
    constexpr Features() = default;
    constexpr Features(std::initializer_list<Feature> features) {
        for (Feature f : features) bits_ |= Bit(f);
    }

    constexpr bool Has(Feature f) const { return (bits_ & Bit(f)) != 0; }
    // Whether every feature of `needs` is here.
    constexpr bool Covers(Features needs) const { return (needs.bits_ & ~bits_) == 0; }
    constexpr Features Without(Features removed) const { return FromBits(bits_ & ~removed.bits_); }
    friend constexpr Features operator|(Features a, Features b) { return FromBits(a.bits_ | b.bits_); }
    friend constexpr bool operator==(Features, Features) = default;

private:
    static constexpr uint64_t Bit(Feature f) { return uint64_t{1} << static_cast<unsigned>(f); }
    static constexpr Features FromBits(uint64_t bits) {
        Features f;
        f.bits_ = bits;
        return f;
    }
    uint64_t bits_ = 0;
};

// This processor's features, read from the CPU and the operating system by
// the family this build is for (nothing at all where it has none).
Features ReadFeatures() noexcept;

}  // namespace kvz::kernels
