// The x86 processor's features: cpuid, and XCR0 for the register state the
// operating system saves on a switch (without it, using the registers would
// lose their upper halves).
#include "codec/x86/target.h"

#if KVZ_X86_KERNELS

#include <cpuid.h>

#include "codec/features.h"

namespace kvz::kernels {
namespace {

enum class Register { kEbx, kEcx, kEdx };

// Where cpuid reports each feature: leaf 1 (subleaf 0) or leaf 7, subleaf 0.
struct CpuidBit {
    unsigned leaf;
    Register reg;
    unsigned bit;
    Feature feature;
};
constexpr CpuidBit kCpuidBits[] = {
    {1, Register::kEdx, 26, Feature::kSse2},       {1, Register::kEcx, 0, Feature::kSse3},
    {1, Register::kEcx, 9, Feature::kSsse3},       {1, Register::kEcx, 19, Feature::kSse41},
    {1, Register::kEcx, 20, Feature::kSse42},      {1, Register::kEcx, 23, Feature::kPopcnt},
    {1, Register::kEcx, 28, Feature::kAvx},        {7, Register::kEbx, 3, Feature::kBmi1},
    {7, Register::kEbx, 5, Feature::kAvx2},        {7, Register::kEbx, 8, Feature::kBmi2},
    {7, Register::kEbx, 16, Feature::kAvx512F},    {7, Register::kEbx, 30, Feature::kAvx512Bw},
    {7, Register::kEbx, 31, Feature::kAvx512Vl},   {7, Register::kEcx, 1, Feature::kAvx512Vbmi},
    {7, Register::kEcx, 6, Feature::kAvx512Vbmi2},
};

// XCR0 bits: XMM (1) and YMM (2) state; opmask (5), the upper halves of
// ZMM0-15 (6) and ZMM16-31 (7).
constexpr unsigned long long kXcr0Ymm = 0x06;
constexpr unsigned long long kXcr0Zmm = 0xE6;
constexpr unsigned kOsXsaveBit = 27;  // leaf 1, ecx: xgetbv may be used

unsigned long long ReadXcr0() noexcept {
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

struct Leaf {
    unsigned ebx = 0, ecx = 0, edx = 0;
    unsigned Of(Register r) const noexcept { return r == Register::kEbx ? ebx : r == Register::kEcx ? ecx : edx; }
};

}  // namespace

Features ReadFeatures() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return {};
    const unsigned maxLeaf = eax;
    Leaf leaf1, leaf7;
    if (maxLeaf >= 1) __cpuid(1, eax, leaf1.ebx, leaf1.ecx, leaf1.edx);
    if (maxLeaf >= 7) __cpuid_count(7, 0, eax, leaf7.ebx, leaf7.ecx, leaf7.edx);

    Features f;
    for (const CpuidBit& b : kCpuidBits) {
        const Leaf& leaf = b.leaf == 1 ? leaf1 : leaf7;
        if ((leaf.Of(b.reg) >> b.bit) & 1) f = f | Features{b.feature};
    }
    if ((leaf1.ecx >> kOsXsaveBit) & 1) {
        const unsigned long long xcr0 = ReadXcr0();
        if ((xcr0 & kXcr0Ymm) == kXcr0Ymm) f = f | Features{Feature::kOsYmmState};
        if ((xcr0 & kXcr0Zmm) == kXcr0Zmm) f = f | Features{Feature::kOsZmmState};
    }
    return f;
}

}  // namespace kvz::kernels

#endif
