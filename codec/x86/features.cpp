// The x86 processor's features: cpuid's leaves 1 and 7, and XCR0 for the
// register state the operating system saves on a switch (without it, using
// the registers would lose their upper halves). Which bit is which is in
// codec/features.def.
#include <cpuid.h>

#include "codec/features.h"

namespace kvz::kernels {
namespace {

constexpr unsigned kOsXsaveBit = 27;  // leaf 1, ecx: xgetbv may be used

unsigned long long ReadXcr0() noexcept {
    unsigned eax = 0;
    unsigned edx = 0;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

}  // namespace

Features ReadFeatures() noexcept {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return {};
    const unsigned maxLeaf = eax;
    Words words{};
    const auto set = [&words](Word w, uint64_t value) noexcept { words[static_cast<size_t>(w)] = value; };
    if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        set(Word::kCpuid1Ecx, ecx);
        set(Word::kCpuid1Edx, edx);
        if ((ecx >> kOsXsaveBit) & 1) set(Word::kXcr0, ReadXcr0());
    }
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        set(Word::kCpuid7Ebx, ebx);
        set(Word::kCpuid7Ecx, ecx);
    }
    return FeaturesReported(words);
}

}  // namespace kvz::kernels
