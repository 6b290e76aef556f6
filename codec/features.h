// The processor features a kernel set may need, as one bit set: what the
// CPU reports and the register state the operating system saves for it,
// one row each in codec/features.def. Each family reads its own words once
// (its reader in the table of families, cmake/families.cmake); choosing a
// set from them is a pure function (codec/kernel_set.h), so that a table of
// made-up processors can check every choice on any machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#ifdef KVZ_IN_TARGET_REGION
#error "codec/features.h is baseline code: include it before the target region"
#endif

namespace kvz::kernels {

enum class Feature : unsigned {
#define KVZ_FEATURE_WORD(word)
#define KVZ_FEATURE(feature, name, implies, word, bits) feature,
#include "codec/features.def"
#undef KVZ_FEATURE
#undef KVZ_FEATURE_WORD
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

// The words in which processors and operating systems report features,
// the KVZ_FEATURE_WORD rows of codec/features.def.
enum class Word : unsigned {
#define KVZ_FEATURE_WORD(word) word,
#define KVZ_FEATURE(feature, name, implies, word, bits)
#include "codec/features.def"
#undef KVZ_FEATURE
#undef KVZ_FEATURE_WORD
    kCount,
};
using Words = std::array<uint64_t, static_cast<size_t>(Word::kCount)>;

struct FeatureRow {
    Feature feature;
    std::string_view name;     // the compiler's target name
    std::string_view implies;  // what that name brings besides, comma-separated
    Word word;                 // where it is reported
    uint64_t bits;             // every one of which is set there when it is
};
inline constexpr FeatureRow kFeatureRows[] = {
#define KVZ_FEATURE_WORD(word)
#define KVZ_FEATURE(feature, name, implies, word, bits) {Feature::feature, name, implies, Word::word, bits},
#include "codec/features.def"
#undef KVZ_FEATURE
#undef KVZ_FEATURE_WORD
};

// The features that words read from a processor report; a reader fills in
// the words of its family and leaves the others 0.
constexpr Features FeaturesReported(const Words& words) noexcept {
    Features f;
    for (const FeatureRow& row : kFeatureRows) {
        if ((words[static_cast<size_t>(row.word)] & row.bits) == row.bits) f = f | Features{row.feature};
    }
    return f;
}

// Reached only while a constant is evaluated, so that a target name missing
// from codec/features.def stops the build.
inline void TargetNameMissingFromFeaturesDef() noexcept {}

constexpr Features FeaturesOf(std::string_view names);

constexpr Features FeaturesOfName(std::string_view name) {
    for (const FeatureRow& row : kFeatureRows) {
        if (row.name == name) return Features{row.feature} | FeaturesOf(row.implies);
    }
    TargetNameMissingFromFeaturesDef();
    return {};
}

// Every feature a comma-separated target string ("avx2", "avx512f,bmi2")
// lets the compiler use; "" needs nothing.
constexpr Features FeaturesOf(std::string_view names) {
    Features needs;
    while (!names.empty()) {
        const size_t comma = names.find(',');
        needs = needs | FeaturesOfName(names.substr(0, comma));
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
    }
    return needs;
}

// This processor's features, read from the CPU and the operating system by
// the reader of the family this build is for (nothing at all where it has
// none).
Features ReadFeatures() noexcept;

}  // namespace kvz::kernels
