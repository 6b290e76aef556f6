// Chooses the kernel set once, from what this CPU and its operating system
// support, and keeps the choice as the one piece of state of the codec.
#include <atomic>

#include "codec/avx512/target.h"
#include "codec/kernel_set.h"
#include "codec/x86/target.h"
#include "codec/neon/target.h"

#if KVZ_X86_KERNELS
#include <cpuid.h>
#endif

namespace kvz::kernels {
namespace {

// Sets this CPU can run, in order of preference from worst to best.
struct Candidates {
    const KernelSet* sets[8];
    size_t count;
};

#if KVZ_X86_KERNELS
struct CpuFeatures {
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;
};

// XCR0: which register state the operating system saves on a switch.
unsigned long long ReadXcr0() noexcept {
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

CpuFeatures ReadCpu() noexcept {
    CpuFeatures f;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return f;
    const unsigned maxLeaf = eax;
    if (maxLeaf < 1) return f;
    __cpuid(1, eax, ebx, ecx, edx);
    const bool sse2 = (edx & (1u << 26)) != 0;
    f.ssse3 = sse2 && (ecx & (1u << 9)) != 0;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    const bool popcnt = (ecx & (1u << 23)) != 0;
    // AVX2 needs the operating system to save both XMM (bit 1) and YMM
    // (bit 2) state.
    if (!f.ssse3 || !osxsave || !avx || maxLeaf < 7) return f;
    if ((ReadXcr0() & 0x6) != 0x6) return f;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.avx2 = (ebx & (1u << 5)) != 0;
    // AVX-512 (codec/avx512/target.h): F (ebx 16), BW (30), VL (31), BMI1
    // (3), BMI2 (8), VBMI (ecx 1), VBMI2 (ecx 6), with the operating system
    // saving opmask (XCR0 bit 5), the upper halves of ZMM0-15 (bit 6) and
    // ZMM16-31 (bit 7) beside XMM and YMM.
    const unsigned avx512Ebx = (1u << 16) | (1u << 30) | (1u << 31) | (1u << 3) | (1u << 8);
    const unsigned avx512Ecx = (1u << 1) | (1u << 6);
    f.avx512 = f.avx2 && popcnt && (ebx & avx512Ebx) == avx512Ebx && (ecx & avx512Ecx) == avx512Ecx &&
               (ReadXcr0() & 0xE6) == 0xE6;
    return f;
}
#endif

Candidates FindCandidates() noexcept {
    Candidates c{{&kPortableKernels}, 1};
#if KVZ_X86_KERNELS
    const CpuFeatures cpu = ReadCpu();
    if (cpu.ssse3) c.sets[c.count++] = &kSsse3Kernels;
    if (cpu.avx2) c.sets[c.count++] = &kAvx2Kernels;
    if (cpu.avx512) c.sets[c.count++] = &kAvx512Kernels;
#endif
#if KVZ_NEON_KERNELS
    c.sets[c.count++] = &kNeonKernels;  // part of every AArch64 processor
#endif
    return c;
}

const Candidates& AvailableSets() noexcept {
    static const Candidates candidates = FindCandidates();
    return candidates;
}

std::atomic<const KernelSet*> gActive{nullptr};

}  // namespace

const KernelSet& ActiveKernels() noexcept {
    const KernelSet* set = gActive.load(std::memory_order_acquire);
    if (set == nullptr) {
        const Candidates& c = AvailableSets();
        set = c.sets[c.count - 1];
        gActive.store(set, std::memory_order_release);
    }
    return *set;
}

size_t AvailableKernelCount() noexcept { return AvailableSets().count; }

const KernelSet& AvailableKernel(size_t index) noexcept {
    const Candidates& c = AvailableSets();
    return *c.sets[index < c.count ? index : 0];
}

void UseKernelsForTesting(const KernelSet& set) noexcept { gActive.store(&set, std::memory_order_release); }

}  // namespace kvz::kernels
