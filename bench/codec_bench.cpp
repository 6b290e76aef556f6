// Throughput of the codec on the six workloads, in cache and at 64 MiB,
// plain and observed, for every kernel set this CPU runs; memcpy of the same
// raw amount in the same run as the yardstick; tiny inputs against plain
// scalar code. Names are "<workload>/<variant>/<size>"; bench/report.py
// turns the JSON output into the table and the chart.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/peers.h"
#include "bench/plain_scalar.h"
#include "bench/workloads.h"
#include "codec/base64.h"
#include "codec/kernel_set.h"

namespace kvz::bench {
namespace {

// Shifts drop any remainder, so sizes should be whole units: 49152 gives "48KiB", 64 * 2^20 gives
// "64MiB", and a size below 1024 would give "0KiB".
std::string SizeName(size_t n) { return n >= (1u << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB"; }

// A sink that handles all three events and never stops the run.
struct CountingSink {
    long calls = 0;
    static void Start(void* c) noexcept { ++static_cast<CountingSink*>(c)->calls; }
    static bool Working(void* c, double) noexcept {
        ++static_cast<CountingSink*>(c)->calls;
        return false;
    }
    static void Finished(void* c, bool) noexcept { ++static_cast<CountingSink*>(c)->calls; }
    // The sink carries a pointer to this object as the context the handlers cast back, so the
    // CountingSink must stay in place for as long as the sink is used. The benchmarks keep both as
    // locals around the whole loop.
    ProgressSink Sink() { return {this, Start, Working, Finished, nullptr, nullptr}; }
};

struct EncodeWorkload {
    const char* name;
    int32_t breakPosition;
    const char* breakString;
};
// Position 0 goes with an empty break string. E3 is the heaviest in output: every 3 raw bytes
// become 4 characters plus a 2-byte break, about twice the input, where E1 writes 4/3 of it.
const EncodeWorkload kEncodeWorkloads[] = {{"E1", 0, ""}, {"E2", 76, "\r\n"}, {"E3", 4, "\r\n"}};

struct DecodeWorkload {
    const char* name;
    TextShape shape;
};
const DecodeWorkload kDecodeWorkloads[] = {{"D1", TextShape::Clean}, {"D2", TextShape::Lines76}, {"D3", TextShape::Garbage10}};

// Runs body with `set` in use (null: the one dispatch chose).
template <typename Body>
void WithKernels(const kernels::KernelSet* set, Body body) {
    // The set in use is noted before the switch and put back after the body, because the
    // benchmarks share one process and a later one with a null set must run on dispatch's choice.
    const kernels::KernelSet& chosen = kernels::ActiveKernels();
    if (set) kernels::UseKernelsForTesting(*set);
    body();
    kernels::UseKernelsForTesting(chosen);
}

// Registering only stores the lambda with its copy of n; the buffers are fetched when the
// benchmark runs, before the timed loop starts.
void RegisterMemcpy(size_t n) {
    benchmark::RegisterBenchmark(("memcpy/libc/" + SizeName(n)).c_str(), [n](benchmark::State& state) {
        const unsigned char* in = RandomBytes(n).data();
        unsigned char* out = OutputBuffer(n);
        for (auto _ : state) {
            std::memcpy(out, in, n);
            // Lets the output pointer escape and, with the clobber below, makes the compiler treat
            // the copied bytes as read, so the memcpy cannot be dropped.
            benchmark::DoNotOptimize(out);
            benchmark::ClobberMemory();
        }
        // Every throughput rate here counts raw bytes: the input when encoding, the output when
        // decoding. That is what makes the rates comparable with memcpy of n bytes.
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

// The lambda outlives this call, so it takes copies of w, n and observed. The kernel set is held
// by pointer and must live until the benchmarks have run.
void RegisterEncode(const EncodeWorkload& w, size_t n, const kernels::KernelSet* set, bool observed, const std::string& variant) {
    benchmark::RegisterBenchmark((std::string(w.name) + "/" + variant + "/" + SizeName(n)).c_str(),
                                 [w, n, set, observed](benchmark::State& state) {
        const unsigned char* in = RandomBytes(n).data();
        const auto* brk = reinterpret_cast<const unsigned char*>(w.breakString);
        const auto b = static_cast<int32_t>(std::strlen(w.breakString));
        // The buffer has to hold the breaks too. At 64 MiB, E3 needs about 134 million bytes,
        // still well inside int32_t.
        unsigned char* out = OutputBuffer(static_cast<size_t>(EncodedLength(static_cast<int32_t>(n), w.breakPosition, b)));
        CountingSink counter;
        const ProgressSink sink = counter.Sink();
        WithKernels(set, [&] {
            for (auto _ : state) {
                // A null sink gives the plain variant, and the observed one passes the counter's
                // sink. Nothing else differs between the two, so the gap between their rates is
                // the cost of reporting progress.
                benchmark::DoNotOptimize(Base64EncodeBytes(in, static_cast<int32_t>(n), out, w.breakPosition, brk, b,
                                                           observed ? &sink : nullptr));
                benchmark::ClobberMemory();
            }
        });
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

void RegisterDecode(const DecodeWorkload& w, size_t n, const kernels::KernelSet* set, bool observed, const std::string& variant) {
    benchmark::RegisterBenchmark((std::string(w.name) + "/" + variant + "/" + SizeName(n)).c_str(),
                                 [w, n, set, observed](benchmark::State& state) {
        const Buffer& text = Text(n, w.shape);
        // The text is longer than the n raw bytes it stands for: 49152 raw bytes make 65536 clean
        // characters, and breaks or garbage add more. The codec gets this length, while the rate
        // is worked out from n.
        const auto length = static_cast<int32_t>(text.size);
        // The capacity comes from the text's length alone, which does not tell how many characters
        // will be passed over.
        unsigned char* out = OutputBuffer(static_cast<size_t>(DecodedCapacity(length)));
        CountingSink counter;
        const ProgressSink sink = counter.Sink();
        // Declared outside the lambda so that the last iteration's count is still there for the
        // check after the loop.
        int32_t count = 0;
        WithKernels(set, [&] {
            for (auto _ : state) {
                count = Base64DecodeText(text.data(), length, out, observed ? &sink : nullptr);
                benchmark::DoNotOptimize(count);
                benchmark::ClobberMemory();
            }
        });
        // Checked once, outside the timed loop. A wrong count turns the result into an error, so a
        // fast but wrong kernel set cannot pass as a good figure.
        if (static_cast<size_t>(count) != n) state.SkipWithError("decoded the wrong number of bytes");
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

void RegisterPeers(size_t n) {
    for (const Peer& peer : Peers()) {
        if (peer.encode) {
            benchmark::RegisterBenchmark(("E1/" + std::string(peer.name) + "/" + SizeName(n)).c_str(), [n, peer](benchmark::State& state) {
                const unsigned char* in = RandomBytes(n).data();
                // Room for the whole groups plus 8 bytes, enough for a last padded group of 4 and
                // a terminating NUL. For n = 67108864 the text takes 89478488 bytes and the buffer
                // has 89478492.
                unsigned char* out = OutputBuffer(n / 3 * 4 + 8);
                for (auto _ : state) {
                    benchmark::DoNotOptimize(peer.encode(in, n, out));
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
            });
        }
        for (const DecodeWorkload& w : kDecodeWorkloads) {
            // A strict peer would fail on line breaks or garbage, so it is registered for the
            // clean text only; a peer without a decoder is passed over altogether.
            if (!peer.decode || (w.shape != TextShape::Clean && !peer.lenient)) continue;
            benchmark::RegisterBenchmark((std::string(w.name) + "/" + peer.name + "/" + SizeName(n)).c_str(), [n, peer, w](benchmark::State& state) {
                const Buffer& text = Text(n, w.shape);
                unsigned char* out = OutputBuffer(text.size / 4 * 3 + 8);
                size_t count = 0;
                for (auto _ : state) {
                    count = peer.decode(text.data(), text.size, out);
                    benchmark::DoNotOptimize(count);
                    benchmark::ClobberMemory();
                }
                // The strict peers' wrappers return 0 when their library rejects the text, and
                // that ends up here as a wrong count.
                if (count != n) state.SkipWithError("peer decoded the wrong number of bytes");
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
            });
        }
    }
}

// Tiny inputs: the whole call, against the plain loops.
void RegisterSmall() {
    // No byte rate is set for the tiny inputs: the figure of interest is the time of one call, and
    // size 0 has no rate.
    for (size_t n : {0, 1, 2, 3, 4, 8, 12, 16, 24, 32, 48, 64}) {
        benchmark::RegisterBenchmark(("small-encode/kvz/" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
            const unsigned char* in = RandomBytes(64).data();
            // Large enough for the longest case: 64 bytes make 22 groups, 88 characters.
            unsigned char out[96];
            for (auto _ : state) {
                // Makes the compiler assume the input pointer may have changed, so it cannot work
                // the result out once and move the call out of the loop.
                benchmark::DoNotOptimize(in);
                benchmark::DoNotOptimize(Base64EncodeBytes(in, static_cast<int32_t>(n), out, 0, nullptr, 0));
                benchmark::ClobberMemory();
            }
        });
        benchmark::RegisterBenchmark(("small-encode/plain/" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
            const unsigned char* in = RandomBytes(64).data();
            unsigned char out[96];
            for (auto _ : state) {
                benchmark::DoNotOptimize(in);
                benchmark::DoNotOptimize(PlainEncode(in, n, out));
                benchmark::ClobberMemory();
            }
        });
    }
    // These sizes count characters, not raw bytes. 2 and 3 are unpadded tails that give 1 and 2
    // bytes; 1 is left out, as a lone character's 6 bits make no byte.
    for (size_t chars : {0, 2, 3, 4, 8, 12, 16, 24, 32, 48, 64}) {
        benchmark::RegisterBenchmark(("small-decode/kvz/" + std::to_string(chars)).c_str(), [chars](benchmark::State& state) {
            // 192 raw bytes make 256 characters without padding, so a prefix of up to 64 holds
            // alphabet characters only.
            const unsigned char* text = Text(64 * 3, TextShape::Clean).data();
            unsigned char out[96];
            for (auto _ : state) {
                benchmark::DoNotOptimize(text);
                benchmark::DoNotOptimize(Base64DecodeText(text, static_cast<int32_t>(chars), out));
                benchmark::ClobberMemory();
            }
        });
        benchmark::RegisterBenchmark(("small-decode/plain/" + std::to_string(chars)).c_str(), [chars](benchmark::State& state) {
            const unsigned char* text = Text(64 * 3, TextShape::Clean).data();
            unsigned char out[96];
            for (auto _ : state) {
                benchmark::DoNotOptimize(text);
                benchmark::DoNotOptimize(PlainDecode(text, chars, out));
                benchmark::ClobberMemory();
            }
        });
    }
}

void RegisterAll() {
    for (size_t n : {kInCache, kLarge}) {
        RegisterMemcpy(n);
        for (const EncodeWorkload& w : kEncodeWorkloads) {
            RegisterEncode(w, n, nullptr, false, "kvz");
            RegisterEncode(w, n, nullptr, true, "kvz-observed");
        }
        for (const DecodeWorkload& w : kDecodeWorkloads) {
            RegisterDecode(w, n, nullptr, false, "kvz");
            RegisterDecode(w, n, nullptr, true, "kvz-observed");
        }
        // Each kernel set on its own, the chosen one excepted.
        for (size_t k = 0; k + 1 < kernels::AvailableKernelCount(); ++k) {
            // The loop's bound leaves out the last index, so it relies on dispatch choosing the
            // last available set. With a single set nothing is registered here.
            const kernels::KernelSet* set = &kernels::AvailableKernel(k);
            const std::string variant = std::string("kvz-") + set->name;
            for (const EncodeWorkload& w : kEncodeWorkloads) RegisterEncode(w, n, set, false, variant);
            for (const DecodeWorkload& w : kDecodeWorkloads) RegisterDecode(w, n, set, false, variant);
        }
        RegisterPeers(n);
    }
    // Outside the loop over n, since these benchmarks bring their own sizes and would otherwise be
    // registered twice.
    RegisterSmall();
}

}  // namespace
}  // namespace kvz::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kvz::bench::RegisterAll();
    // Read before any benchmark runs, while no WithKernels call has switched sets, so the output
    // names the set dispatch chose.
    benchmark::AddCustomContext("kernels", kvz::kernels::ActiveKernels().name);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
