// The choice of kernel set. Choose is a pure function of a processor's
// features, so a table of processors (real generations, and the ones an
// operating system or a virtual machine makes by hiding state) checks every
// choice on any machine; each row names the set it must pick. Then the
// seam: the set in use is the choice for the features read from this
// processor, and those agree with the compiler's own reading of the CPU.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "codec/features.h"
#include "codec/kernel_set.h"

namespace {

namespace kernels = kvz::kernels;
using kernels::Feature;
using kernels::Features;

struct ChoiceCase {
    const char* processor;
    Features features;
    const char* expected;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.processor; }

std::string SetName(const kernels::KernelSet& set) { return set.name; }

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, PicksTheBestSetTheProcessorRuns) {
    const ChoiceCase& c = GetParam();
    EXPECT_EQ(SetName(kernels::Choose(c.features)), c.expected) << c.processor;
}

std::string RowName(const ::testing::TestParamInfo<ChoiceCase>& info) {
    std::string name;
    for (const char* p = info.param.processor; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

#if KVZ_FAMILY_x86
// Generations of x86 processors, each with what the one before has.
constexpr Features kSse2Cpu{Feature::kSse2};
constexpr Features kSsse3Cpu = kSse2Cpu | Features{Feature::kSse3, Feature::kSsse3};
constexpr Features kSse42Cpu = kSsse3Cpu | Features{Feature::kSse41, Feature::kSse42, Feature::kPopcnt};
constexpr Features kAvxCpu = kSse42Cpu | Features{Feature::kAvx, Feature::kOsYmmState};
constexpr Features kAvx2Cpu = kAvxCpu | Features{Feature::kAvx2, Feature::kBmi1, Feature::kBmi2};
constexpr Features kAvx512SkylakeCpu =
    kAvx2Cpu | Features{Feature::kAvx512F, Feature::kAvx512Bw, Feature::kAvx512Vl, Feature::kOsZmmState};
constexpr Features kAvx512CannonLakeCpu = kAvx512SkylakeCpu | Features{Feature::kAvx512Vbmi};
constexpr Features kAvx512IceLakeCpu = kAvx512CannonLakeCpu | Features{Feature::kAvx512Vbmi2};

const ChoiceCase kX86Cases[] = {
    {"nothing at all", {}, "portable"},
    {"SSE2 only", kSse2Cpu, "portable"},
    {"SSSE3 without SSE3", kSsse3Cpu.Without({Feature::kSse3}), "portable"},
    {"SSSE3", kSsse3Cpu, "ssse3"},
    {"SSE4.2", kSse42Cpu, "ssse3"},
    {"AVX without AVX2", kAvxCpu, "ssse3"},
    {"AVX2", kAvx2Cpu, "avx2"},
    {"AVX2 without BMI2", kAvx2Cpu.Without({Feature::kBmi2}), "avx2"},
    {"AVX2 without the OS's YMM state", kAvx2Cpu.Without({Feature::kOsYmmState}), "ssse3"},
    {"AVX2 reported without AVX", kAvx2Cpu.Without({Feature::kAvx}), "ssse3"},
    {"AVX-512 F BW VL without VBMI and VBMI2", kAvx512SkylakeCpu, "avx2"},
    {"AVX-512 with VBMI without VBMI2", kAvx512CannonLakeCpu, "avx2"},
    {"AVX-512 with VBMI and VBMI2", kAvx512IceLakeCpu, "avx512"},
    {"AVX-512 without the OS's AVX-512 state", kAvx512IceLakeCpu.Without({Feature::kOsZmmState}), "avx2"},
    {"AVX-512 without any OS vector state", kAvx512IceLakeCpu.Without({Feature::kOsZmmState, Feature::kOsYmmState}),
     "ssse3"},
    {"AVX-512 without BMI2", kAvx512IceLakeCpu.Without({Feature::kBmi2}), "avx2"},
    {"AVX-512 without POPCNT", kAvx512IceLakeCpu.Without({Feature::kPopcnt}), "avx2"},
    {"AVX-512 with SVE bits set", kAvx512IceLakeCpu | Features{Feature::kAsimd, Feature::kSve}, "avx512"},
};
INSTANTIATE_TEST_SUITE_P(X86, ChoiceTable, ::testing::ValuesIn(kX86Cases), RowName);
#endif

#if KVZ_FAMILY_arm64
const ChoiceCase kArm64Cases[] = {
    {"nothing at all", {}, "portable"},
    {"Advanced SIMD", {Feature::kAsimd}, "neon"},
    {"Advanced SIMD and SVE", {Feature::kAsimd, Feature::kSve}, "neon"},
    {"x86 features only", {Feature::kSse2, Feature::kSsse3, Feature::kAvx2}, "portable"},
};
INSTANTIATE_TEST_SUITE_P(Arm64, ChoiceTable, ::testing::ValuesIn(kArm64Cases), RowName);
#endif

#if KVZ_FAMILY_arm
// 32-bit ARM processors as the Linux kernel reports them, in its hwcaps
// (HWCAP_NEON is bit 12): with and without NEON, beside the VFP bits that
// every armhf processor has.
constexpr uint64_t kHwcapVfpv3 = 1u << 13;
constexpr uint64_t kHwcapNeon = 1u << 12;
constexpr uint64_t kHwcapVfpd32 = 1u << 19;
constexpr Features ArmHwcaps(uint64_t hwcaps) {
    kernels::Words words{};
    words[static_cast<size_t>(kernels::Word::kArmHwcap)] = hwcaps;
    return kernels::FeaturesReported(words);
}

const ChoiceCase kArmCases[] = {
    {"nothing at all", {}, "portable"},
    {"ARMv7 with VFPv3, without NEON", ArmHwcaps(kHwcapVfpv3), "portable"},
    {"ARMv7 with VFPv3-D32, without NEON", ArmHwcaps(kHwcapVfpv3 | kHwcapVfpd32), "portable"},
    {"ARMv7 with NEON", ArmHwcaps(kHwcapVfpv3 | kHwcapVfpd32 | kHwcapNeon), "neon32"},
    {"NEON alone", ArmHwcaps(kHwcapNeon), "neon32"},
    {"the AArch64 hwcaps' bits, no NEON", Features{Feature::kAsimd, Feature::kSve}, "portable"},
};
INSTANTIATE_TEST_SUITE_P(Arm, ChoiceTable, ::testing::ValuesIn(kArmCases), RowName);
#endif

#if KVZ_FAMILY_portable
const ChoiceCase kPortableCases[] = {
    {"nothing at all", {}, "portable"},
    {"everything", {Feature::kSse2, Feature::kAvx2, Feature::kAsimd, Feature::kSve}, "portable"},
};
INSTANTIATE_TEST_SUITE_P(Portable, ChoiceTable, ::testing::ValuesIn(kPortableCases), RowName);
#endif

// A set that a processor with exactly its needs would not pick could never
// be in use: a later set with no more needs hides it.
TEST(KernelSets, EachSetIsTheChoiceForItsOwnNeeds) {
    for (const kernels::KernelSet* set : kernels::AllKernelSets()) {
        EXPECT_EQ(&kernels::Choose(set->needs), set) << set->name;
    }
}

TEST(KernelSets, PortableFirstNeedingNothingNamesUnique) {
    const auto sets = kernels::AllKernelSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_STREQ(sets.front()->name, "portable");
    EXPECT_EQ(sets.front()->needs, Features{});
    std::set<std::string> names;
    for (const kernels::KernelSet* set : sets) EXPECT_TRUE(names.insert(set->name).second) << set->name;
}

// The seam: what this process runs is the choice for this processor, and
// the sets it offers the tests and benchmarks are those the processor covers.
TEST(KernelChoice, TheSetInUseIsTheChoiceForThisProcessor) {
    const Features features = kernels::ReadFeatures();
    EXPECT_EQ(&kernels::ActiveKernels(), &kernels::Choose(features));
    std::vector<const kernels::KernelSet*> covered;
    for (const kernels::KernelSet* set : kernels::AllKernelSets()) {
        if (features.Covers(set->needs)) covered.push_back(set);
    }
    ASSERT_EQ(kernels::AvailableKernelCount(), covered.size());
    for (size_t k = 0; k < covered.size(); ++k) EXPECT_EQ(&kernels::AvailableKernel(k), covered[k]);
    EXPECT_EQ(&kernels::AvailableKernel(covered.size() - 1), &kernels::ActiveKernels());
}

#if KVZ_FAMILY_x86
// The features read from cpuid and XCR0 against the compiler's run-time
// library, which reads them its own way (its "avx2" and "avx512f" include
// the operating system's register state).
TEST(KernelChoice, FeaturesReadAgreeWithTheCompilersReading) {
    __builtin_cpu_init();
    const Features f = kernels::ReadFeatures();
    struct Check {
        const char* name;
        bool compiler;
        bool ours;
    };
    const Check checks[] = {
        {"sse2", __builtin_cpu_supports("sse2") != 0, f.Has(Feature::kSse2)},
        {"ssse3", __builtin_cpu_supports("ssse3") != 0, f.Has(Feature::kSsse3)},
        {"sse4.2", __builtin_cpu_supports("sse4.2") != 0, f.Has(Feature::kSse42)},
        {"popcnt", __builtin_cpu_supports("popcnt") != 0, f.Has(Feature::kPopcnt)},
        {"bmi2", __builtin_cpu_supports("bmi2") != 0, f.Has(Feature::kBmi2)},
        {"avx2", __builtin_cpu_supports("avx2") != 0, f.Has(Feature::kAvx2) && f.Has(Feature::kOsYmmState)},
        {"avx512f", __builtin_cpu_supports("avx512f") != 0, f.Has(Feature::kAvx512F) && f.Has(Feature::kOsZmmState)},
        {"avx512vbmi2", __builtin_cpu_supports("avx512vbmi2") != 0,
         f.Has(Feature::kAvx512Vbmi2) && f.Has(Feature::kOsZmmState)},
    };
    for (const Check& c : checks) EXPECT_EQ(c.ours, c.compiler) << c.name;
}
#endif

#if KVZ_FAMILY_arm64
TEST(KernelChoice, EveryAarch64ProcessorHasAdvancedSimd) {
    EXPECT_TRUE(kernels::ReadFeatures().Has(Feature::kAsimd));
}
#endif


// The target names of codec/features.def: each gives its own feature and
// what it implies, so that a set's descriptor needs what it is compiled for.
TEST(FeatureRows, TargetStringsNeedWhatTheyImply) {
    EXPECT_EQ(kernels::FeaturesOf(""), Features{});
    EXPECT_EQ(kernels::FeaturesOf("sse3"), (Features{Feature::kSse2, Feature::kSse3}));
    EXPECT_TRUE(kernels::FeaturesOf("avx2").Covers({Feature::kSsse3, Feature::kSse42, Feature::kAvx, Feature::kOsYmmState}));
    EXPECT_FALSE(kernels::FeaturesOf("avx2").Has(Feature::kOsZmmState));
    EXPECT_TRUE(kernels::FeaturesOf("avx512vbmi2,bmi2")
                    .Covers({Feature::kAvx512Bw, Feature::kAvx512F, Feature::kAvx2, Feature::kOsZmmState, Feature::kBmi2}));
    EXPECT_EQ(kernels::FeaturesOf("fpu=neon"), Features{Feature::kNeon});
    EXPECT_EQ(kernels::FeaturesOf("+sve"), (Features{Feature::kSve, Feature::kAsimd}));
}

// Every row's bits, alone in its word, report its feature and no other
// (rows of several bits, XCR0's, report those whose bits they hold).
TEST(FeatureRows, EachRowsBitsReportItsFeature) {
    for (const kernels::FeatureRow& row : kernels::kFeatureRows) {
        kernels::Words words{};
        words[static_cast<size_t>(row.word)] = row.bits;
        const Features reported = kernels::FeaturesReported(words);
        EXPECT_TRUE(reported.Has(row.feature)) << row.name;
        for (const kernels::FeatureRow& other : kernels::kFeatureRows) {
            if (other.feature == row.feature) continue;
            const bool within = other.word == row.word && (other.bits & row.bits) == other.bits;
            EXPECT_EQ(reported.Has(other.feature), within) << row.name << " and " << other.name;
        }
    }
}

}  // namespace
