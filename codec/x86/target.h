// What the x86 kernel sets need besides their target region
// (codec/target_begin.h): whether this is an x86 build at all, the stack
// alignment of their entry points, and the features a target string needs
// of the processor, so that a set's descriptor states the very instructions
// it is compiled for.
#pragma once

#include <string_view>

#include "codec/features.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KVZ_X86_KERNELS 1
#else
#define KVZ_X86_KERNELS 0
#endif

#if KVZ_X86_KERNELS
// 32-bit Windows callers keep the stack only 4-byte aligned; the entry
// points of a set realign it so that spilled vectors stay aligned.
#if defined(__i386__)
#define KVZ_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KVZ_ALIGN_STACK
#endif
#endif

namespace kvz::kernels::x86 {

// The compiler's target names and what each lets it use: the feature and
// those the name implies (GCC's and Clang's chains: avx2 brings avx, which
// brings sse4.2 and the rest; any AVX name needs the operating system to
// save YMM state, any AVX-512 name its opmask and ZMM state).
struct TargetName {
    std::string_view name;
    Features features;
    std::string_view implies;
};
inline constexpr TargetName kTargetNames[] = {
    {"sse2", {Feature::kSse2}, ""},
    {"sse3", {Feature::kSse3}, "sse2"},
    {"ssse3", {Feature::kSsse3}, "sse3"},
    {"sse4.1", {Feature::kSse41}, "ssse3"},
    {"sse4.2", {Feature::kSse42}, "sse4.1"},
    {"popcnt", {Feature::kPopcnt}, ""},
    {"avx", {Feature::kAvx, Feature::kOsYmmState}, "sse4.2"},
    {"avx2", {Feature::kAvx2}, "avx"},
    {"bmi", {Feature::kBmi1}, ""},
    {"bmi2", {Feature::kBmi2}, ""},
    {"avx512f", {Feature::kAvx512F, Feature::kOsZmmState}, "avx2"},
    {"avx512bw", {Feature::kAvx512Bw}, "avx512f"},
    {"avx512vl", {Feature::kAvx512Vl}, "avx512f"},
    {"avx512vbmi", {Feature::kAvx512Vbmi}, "avx512bw"},
    {"avx512vbmi2", {Feature::kAvx512Vbmi2}, "avx512bw"},
};

// Reached only while a constant is evaluated, so that a target name missing
// from kTargetNames stops the build.
inline void TargetNameMissingFromTheTable() noexcept {}

constexpr Features FeaturesOfName(std::string_view name) noexcept {
    for (const TargetName& t : kTargetNames) {
        if (t.name == name) return t.implies.empty() ? t.features : t.features | FeaturesOfName(t.implies);
    }
    TargetNameMissingFromTheTable();
    return {};
}

// Every feature a comma-separated target string ("avx2", "avx512f,bmi2")
// lets the compiler use.
consteval Features FeaturesOf(std::string_view isa) {
    Features needs;
    while (!isa.empty()) {
        const size_t comma = isa.find(',');
        needs = needs | FeaturesOfName(isa.substr(0, comma));
        isa = comma == std::string_view::npos ? std::string_view{} : isa.substr(comma + 1);
    }
    return needs;
}

}  // namespace kvz::kernels::x86
