// Timing for the self-timed benchmarks (bench/standalone_bench.cpp,
// bench/export_bench.cpp), which build for 32-bit Windows and run under wine
// as well as natively, without Google Benchmark.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <type_traits>

namespace kvz::bench {

// Seconds per run over one round of at least `seconds` (and two runs). A
// run returns nothing, or whether it succeeded: a negative figure when one
// returns false. The runs go in batches that double, the clock read once per
// batch: under wine a read of the clock costs as much as a run over a
// cache-sized input, and read once per run it would weigh on the 32-bit
// figures alone.
template <typename Run>
double RoundSeconds(Run&& run, double seconds) {
    using Clock = std::chrono::steady_clock;
    long runs = 0;
    long batch = 2;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        for (long k = 0; k < batch; ++k) {
            if constexpr (std::is_void_v<std::invoke_result_t<Run&>>) {
                run();
            } else if (!run()) {
                return -1;
            }
        }
        runs += batch;
        batch *= 2;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return elapsed / static_cast<double>(runs);
}

// The best of `rounds` such rounds, seconds per run (negative as above).
template <typename Run>
double BestRoundSeconds(Run&& run, int rounds, double seconds) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const double s = RoundSeconds(run, seconds);
        if (s < best) best = s;
    }
    return best;
}

// "64B", "48KiB", "64MiB": the sizes' names in the benchmarks' lines.
inline std::string SizeName(size_t n) {
    if (n < 1024) return std::to_string(n) + "B";
    return n >= (size_t{1} << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB";
}

}  // namespace kvz::bench
