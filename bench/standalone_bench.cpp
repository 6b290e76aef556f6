// A self-timed benchmark of the codec alone, without Google Benchmark, so
// that the same source builds for 32-bit Windows (MinGW-w64) and runs under
// wine next to its native build (bench/win32.sh compares the two). Prints
// one line per workload and size (48 KiB and 64 MiB of raw bytes): name,
// MB/s of the raw-byte side, ratio to memcpy of the same size.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/kernel_set.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// Best of several rounds of repeated runs, in seconds per run.
template <typename Run>
double Seconds(Run run) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        int reps = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            run();
            ++reps;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < 0.15);
        best = std::min(best, elapsed / reps);
    }
    return best;
}

// Every workload at n raw bytes.
void MeasureAt(size_t n) {
    const std::string size = n >= (size_t{1} << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB";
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
    auto report = [&](const char* name, double seconds) {
        std::printf("%s/%s %.0f %.2f\n", name, size.c_str(), mb / seconds, memcpySeconds / seconds);
        std::fflush(stdout);
    };
    struct Encode { const char* name; int32_t p; int32_t b; };
    for (const Encode& e : {Encode{"E1", 0, 0}, Encode{"E2", 76, 2}, Encode{"E3", 4, 2}}) {
        report(e.name, Seconds([&] { kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), out.data(), e.p, crlf, e.b); }));
    }
    struct Decode { const char* name; const Bytes* text; };
    for (const Decode& d : {Decode{"D1", &clean}, Decode{"D2", &lines}, Decode{"D3", &garbage}}) {
        report(d.name, Seconds([&] { kvz::Base64DecodeText(d.text->data(), static_cast<int32_t>(d.text->size()), out.data()); }));
    }
}

}  // namespace

int main() {
    std::printf("kernels %s\n", kvz::kernels::ActiveKernels().name);
    for (size_t n : {size_t{48} << 10, size_t{64} << 20}) MeasureAt(n);
    return 0;
}
