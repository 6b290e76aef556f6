// Measured beside the modelled figures (bench/mca/model.sh --measure): the
// workloads of bench/standalone_bench.cpp at 48 KiB of raw bytes (in the
// caches, as the model assumes), in every kernel set this CPU runs, as
// cycles per 64 input bytes of the whole call (input: the raw bytes for
// encoding, the text for decoding). Cycles come from the clock and this
// core's own speed, found by timing a chain of dependent additions (one a
// cycle on every x86 CPU since long), before and after the workloads.
//
// Prints "# cpu <name>", then lines "<set> <workload> <cycles>".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/round_timer.h"
#include "codec/base64.h"
#include "codec/kernel_set.h"

#if !defined(__x86_64__) && !defined(__i386__)
#error "bench/mca/measure.cpp times x86 additions to find the clock"
#endif

namespace {

using Bytes = std::vector<unsigned char>;

// Best of several rounds, seconds per run.
template <typename Run>
double Seconds(Run run) {
    return kvz::bench::BestRoundSeconds(run, 5, 0.05);
}

// Cycles per second of this core: 100 dependent additions a pass.
double CyclesPerSecond() {
    constexpr long kPasses = 200000;
    const double seconds = Seconds([] {
        uint64_t x = 0;
        for (long k = 0; k < kPasses; ++k) {
            asm volatile(".rept 100\n\taddq $1, %0\n\t.endr" : "+r"(x));
        }
    });
    return 100.0 * kPasses / seconds;
}

std::string CpuName() {
    std::FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (f == nullptr) return "this CPU";
    char line[512];
    std::string name = "this CPU", family, model;
    // A virtual machine may call it no more than "AMD EPYC": the family and
    // model say which generation it is.
    auto value = [&](const char* key, std::string& to) {
        if (std::strncmp(line, key, std::strlen(key)) != 0 || !to.empty()) return;
        const char* colon = std::strchr(line, ':');
        if (colon != nullptr) to = std::string(colon + 2, std::strcspn(colon + 2, "\n"));
    };
    std::string named;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        value("model name", named);
        value("cpu family", family);
        if (std::strncmp(line, "model\t", 6) == 0) value("model", model);
        if (!named.empty() && !family.empty() && !model.empty()) break;
    }
    std::fclose(f);
    if (!named.empty()) name = named;
    if (!family.empty()) name += " (family " + family + " model " + model + ")";
    return name;
}

}  // namespace

int main() {
    const size_t n = size_t{48} << 10;
    std::mt19937 rng(1);
    Bytes raw(n);
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    const unsigned char crlf[] = {'\r', '\n'};
    auto encode = [&](int32_t p, int32_t b) {
        Bytes text(static_cast<size_t>(kvz::EncodedLength(static_cast<int32_t>(n), p, b)));
        text.resize(static_cast<size_t>(
            kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), text.data(), p, crlf, b)));
        return text;
    };
    const Bytes clean = encode(0, 0);
    const Bytes lines = encode(76, 2);
    Bytes garbage;
    for (unsigned char c : clean) {
        while (rng() % 10 == 0) garbage.push_back(static_cast<unsigned char>(rng() % 2 ? ' ' : 0x80 + rng() % 128));
        garbage.push_back(c);
    }
    Bytes out(n * 2 + 64);

    const double before = CyclesPerSecond();
    struct Line {
        std::string set, workload;
        double seconds, inputBytes;
    };
    std::vector<Line> found;
    for (size_t k = 0; k < kvz::kernels::AvailableKernelCount(); ++k) {
        const auto& set = kvz::kernels::AvailableKernel(k);
        kvz::kernels::UseKernelsForTesting(set);
        struct Encode { const char* name; int32_t p; int32_t b; };
        for (const Encode& e : {Encode{"E1", 0, 0}, Encode{"E2", 76, 2}, Encode{"E3", 4, 2}}) {
            const double s = Seconds([&] {
                kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), out.data(), e.p, crlf, e.b);
            });
            found.push_back({set.name, e.name, s, static_cast<double>(n)});
        }
        struct Decode { const char* name; const Bytes* text; };
        for (const Decode& d : {Decode{"D1", &clean}, Decode{"D2", &lines}, Decode{"D3", &garbage}}) {
            const double s = Seconds([&] {
                kvz::Base64DecodeText(d.text->data(), static_cast<int32_t>(d.text->size()), out.data());
            });
            found.push_back({set.name, d.name, s, static_cast<double>(d.text->size())});
        }
    }
    const double after = CyclesPerSecond();
    const double hz = (before + after) / 2;
    std::printf("# cpu %s\n", CpuName().c_str());
    std::printf("# clock %.2f GHz before, %.2f GHz after (dependent additions)\n", before / 1e9, after / 1e9);
    for (const Line& l : found) {
        std::printf("%s %s %.2f\n", l.set.c_str(), l.workload.c_str(), l.seconds * hz * 64 / l.inputBytes);
    }
    return 0;
}
