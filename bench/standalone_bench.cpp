// A self-timed benchmark of the codec alone, without Google Benchmark, so
// that the same source builds for 32-bit Windows (MinGW-w64) and runs under
// wine next to its native build (bench/win32.sh compares the two). Prints
// one line per workload and size (48 KiB and 64 MiB of raw bytes): name,
// MB/s of the raw-byte side, ratio to memcpy of the same size. Arguments, if
// any, keep only the lines whose name contains one of them (memcpy's lines
// are always measured: the ratios need them), for quicker A/B runs of one
// workload.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/round_timer.h"
#include "codec/base64.h"
#include "codec/kernel_set.h"

namespace {

using kvz::bench::SizeName;
using Bytes = std::vector<unsigned char>;

// Best of several rounds, in seconds per run.
template <typename Run>
double Seconds(Run run) {
    return kvz::bench::BestRoundSeconds(run, 7, 0.15);
}

// Whether a line's name is asked for: every one when no argument is given.
bool Wanted(const std::string& name, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return true;
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return name.find(w) != std::string::npos; });
}

// Every workload at n raw bytes (those asked for).
void MeasureAt(size_t n, const std::vector<std::string>& wanted) {
    const std::string size = SizeName(n);
    std::mt19937 rng(1);
    Bytes raw(n);
    for (auto& b : raw) b = static_cast<unsigned char>(rng());
    const unsigned char crlf[] = {'\r', '\n'};
    auto encode = [&](int32_t p, int32_t b) {
        Bytes text(static_cast<size_t>(kvz::EncodedLength(static_cast<int32_t>(n), p, b)));
        text.resize(static_cast<size_t>(kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), text.data(), p, crlf, b)));
        return text;
    };
    const Bytes clean = encode(0, 0);
    const Bytes lines = encode(76, 2);
    Bytes garbage;
    garbage.reserve(clean.size() + clean.size() / 8);
    for (unsigned char c : clean) {
        while (rng() % 10 == 0) garbage.push_back(static_cast<unsigned char>(rng() % 2 ? ' ' : 0x80 + rng() % 128));
        garbage.push_back(c);
    }
    Bytes out(n * 2 + 64);

    const double memcpySeconds = Seconds([&] { std::memcpy(out.data(), raw.data(), n); });
    const double mb = static_cast<double>(n) / 1e6;
    std::printf("memcpy/%s %.0f 1.00\n", size.c_str(), mb / memcpySeconds);
    auto report = [&](const char* name, auto run) {
        const std::string line = std::string(name) + "/" + size;
        if (!Wanted(line, wanted)) return;
        const double seconds = Seconds(run);
        std::printf("%s %.0f %.2f\n", line.c_str(), mb / seconds, memcpySeconds / seconds);
        std::fflush(stdout);
    };
    struct Encode { const char* name; int32_t p; int32_t b; };
    for (const Encode& e : {Encode{"E1", 0, 0}, Encode{"E2", 76, 2}, Encode{"E3", 4, 2}}) {
        report(e.name, [&] { kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), out.data(), e.p, crlf, e.b); });
    }
    struct Decode { const char* name; const Bytes* text; };
    for (const Decode& d : {Decode{"D1", &clean}, Decode{"D2", &lines}, Decode{"D3", &garbage}}) {
        report(d.name, [&] { kvz::Base64DecodeText(d.text->data(), static_cast<int32_t>(d.text->size()), out.data()); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> wanted(argv + 1, argv + argc);
    std::printf("kernels %s\n", kvz::kernels::ActiveKernels().name);
    for (size_t n : {size_t{48} << 10, size_t{64} << 20}) {
        // A size whose name no argument has, where every argument names one,
        // is skipped, inputs and all.
        const auto namesSize = [](const std::string& w) {
            return w.find("KiB") != std::string::npos || w.find("MiB") != std::string::npos;
        };
        const auto namesThisSize = [&](const std::string& w) { return w.find(SizeName(n)) != std::string::npos; };
        if (std::all_of(wanted.begin(), wanted.end(), namesSize) && !wanted.empty() &&
            std::none_of(wanted.begin(), wanted.end(), namesThisSize)) {
            continue;
        }
        MeasureAt(n, wanted);
    }
    return 0;
}
