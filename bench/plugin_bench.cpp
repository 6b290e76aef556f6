// End to end through the plug-in's global methods, loaded by the stand-in
// host: reading the host strings, the scratch buffer, the codec, the result
// string the host builds. The raw bytes of every workload are 64 MiB (and
// 48 KiB), against memcpy of the same amount in the same run.
//
// The host's heap is kept warm (bench/warm_heap.cpp); the plug-in's own
// large scratch buffers are mapped from the operating system on every call.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "bench/one_pass_floor.h"
#include "bench/streaming_copy.h"
#include "bench/warm_heap.h"
#include "bench/workloads.h"
#include "codec/base64.h"
#include "host/scratch.h"
#include "codec/sizes.h"
#include "standin/standin.h"

namespace kvz::bench {
namespace {

std::unique_ptr<standin::Host>& TheHost() {
    static std::unique_ptr<standin::Host> host;
    return host;
}

std::string SizeName(size_t n) { return n >= (1u << 20) ? std::to_string(n >> 20) + "MiB" : std::to_string(n >> 10) + "KiB"; }

// Minor page faults of this process so far: a fresh scratch buffer costs one
// per page it touches (4 KiB, or 2 MiB on a huge page).
long MinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reports the page faults per call of the loop that ran since `before`.
void CountFaults(benchmark::State& state, long before) {
    state.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - before),
                                                  benchmark::Counter::kAvgIterations);
}

std::string_view View(const Buffer& b) { return {reinterpret_cast<const char*>(b.data()), b.size}; }

// Some bytes of a result's length.
const Buffer& OutputOf(size_t count) {
    static std::map<size_t, Buffer> cache;
    auto [it, added] = cache.try_emplace(count);
    if (added) it->second = Buffer{OutputBuffer(count), count};
    return it->second;
}

// What the stand-in spends on a result string of `count` bytes: allocation,
// the copy a host makes, the checks on release. The report also shows the
// end-to-end figure with this replaced by one plain memcpy.
void RegisterStandinString(const std::string& workload, size_t n, size_t count) {
    benchmark::RegisterBenchmark((workload + "/standin-string/" + SizeName(n)).c_str(), [n, count](benchmark::State& state) {
        standin::Host& host = *TheHost();
        const Buffer& bytes = OutputOf(count);
        for (auto _ : state) {
            HostString s = host.MakeString(View(bytes));
            benchmark::DoNotOptimize(s);
            host.ReleaseString(s);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

// Reads every byte of `input` once, as fast as the memory gives them.
uint64_t ReadOnce(const Buffer& input) {
    uint64_t sum = 0;
    const size_t words = input.size / sizeof(uint64_t);
    for (size_t i = 0; i < words; ++i) {
        uint64_t word;
        std::memcpy(&word, input.data() + i * sizeof word, sizeof word);
        sum += word;
    }
    return sum;
}

// What a call costs with no codec at all: the scratch buffer taken from the
// operating system (the same size the global methods take), its result's
// length written once (as the codec writes it), the host's result string
// built from it, both released. No codec, however fast, makes a call
// cheaper than this. With `input`, "plugin-floor-read": the input is also
// read once, as any codec must read it (beyond the caches, a decoder reads
// a third more bytes than it writes, and the floor above reads none).
void RegisterFloor(const std::string& workload, size_t n, size_t scratchSize, size_t count, const Buffer* input) {
    const std::string variant = input ? "/plugin-floor-read/" : "/plugin-floor/";
    benchmark::RegisterBenchmark((workload + variant + SizeName(n)).c_str(), [n, scratchSize, count, input](benchmark::State& state) {
        standin::Host& host = *TheHost();
        const long faults = MinorFaults();
        for (auto _ : state) {
            const host::ScratchBuffer scratch(scratchSize);
            if (!scratch) {
                state.SkipWithError("no scratch");
                break;
            }
            if (input) benchmark::DoNotOptimize(ReadOnce(*input));
            std::memset(scratch.bytes(), 'A', count);
            HostString s = host.MakeString(std::string_view(reinterpret_cast<const char*>(scratch.bytes()), count));
            benchmark::DoNotOptimize(s);
            host.ReleaseString(s);
        }
        CountFaults(state, faults);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

// The one-pass floor (bench/one_pass_floor.h): the input read once and the
// result written once in the same pass, into fresh scratch of the global
// methods' size, handed to REALBuildString. The figure every call of the
// plug-in is held to.
void RegisterOnePassFloor(const std::string& workload, size_t n, size_t scratchSize, size_t count, const Buffer& input) {
    benchmark::RegisterBenchmark((workload + "/plugin-one-pass-floor/" + SizeName(n)).c_str(),
                                 [n, scratchSize, count, &input](benchmark::State& state) {
        standin::Host& host = *TheHost();
        const HandOff handOff = HandOff::From(standin::Host::Resolver());
        // The input as the plug-in's call reads it: the bytes of a host string
        // (pages of the host's heap, not the benchmark's own buffer).
        HostString in = host.MakeString(View(input));
        const long faults = MinorFaults();
        for (auto _ : state) {
            HostString s = OnePassFloorCall(handOff, in->data + 1, input.size, scratchSize, count);
            if (s == nullptr) {
                state.SkipWithError("no result");
                break;
            }
            host.ReleaseString(s);
        }
        CountFaults(state, faults);
        host.ReleaseString(in);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    });
}

void RegisterAll() {
    for (size_t n : {kInCache, kLarge}) {
        // This run's yardsticks: memcpy and the streaming-store copy.
        for (const bool stream : {false, true}) {
            const std::string name = stream ? "memcpy/plugin-run-stream/" : "memcpy/plugin-run/";
            benchmark::RegisterBenchmark((name + SizeName(n)).c_str(), [n, stream](benchmark::State& state) {
                const unsigned char* in = RandomBytes(n).data();
                unsigned char* out = OutputBuffer(n);
                for (auto _ : state) {
                    if (stream) {
                        StreamingCopy(out, in, n);
                    } else {
                        std::memcpy(out, in, n);
                    }
                    benchmark::DoNotOptimize(out);
                    benchmark::ClobberMemory();
                }
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
            });
        }
        struct Encode {
            const char* name;
            int32_t position;
            const char* breakString;
        };
        for (const Encode& w : {Encode{"E1", 0, ""}, Encode{"E2", 76, "\r\n"}, Encode{"E3", 4, "\r\n"}}) {
            const auto b = static_cast<int32_t>(std::strlen(w.breakString));
            const auto count = static_cast<size_t>(EncodedLength(static_cast<int32_t>(n), w.position, b));
            RegisterStandinString(w.name, n, count);
            const auto scratchSize = static_cast<size_t>(kvz::EncodeBufferSize(static_cast<int32_t>(n), w.position, b));
            RegisterFloor(w.name, n, scratchSize, count, nullptr);
            RegisterFloor(w.name, n, scratchSize, count, &RandomBytes(n));
            RegisterOnePassFloor(w.name, n, scratchSize, count, RandomBytes(n));
            benchmark::RegisterBenchmark((std::string(w.name) + "/plugin/" + SizeName(n)).c_str(), [n, w](benchmark::State& state) {
                standin::Host& host = *TheHost();
                HostString s = host.MakeString(View(RandomBytes(n)));
                HostString brk = *w.breakString ? host.MakeString(std::string_view(w.breakString)) : nullptr;
                const long faults = MinorFaults();
                for (auto _ : state) {
                    HostString text = host.CallGlobalEncode(s, w.position, brk);
                    if (text == nullptr) {
                        state.SkipWithError("no result");
                        break;
                    }
                    host.ReleaseString(text);
                }
                CountFaults(state, faults);
                host.ReleaseStrings({s, brk});
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
            });
        }
        struct Decode {
            const char* name;
            TextShape shape;
        };
        for (const Decode& w : {Decode{"D1", TextShape::Clean}, Decode{"D2", TextShape::Lines76}, Decode{"D3", TextShape::Garbage10}}) {
            RegisterStandinString(w.name, n, n);
            // The result is as long as the raw bytes.
            const auto scratchSize = static_cast<size_t>(kvz::DecodeBufferSize(static_cast<int32_t>(Text(n, w.shape).size)));
            RegisterFloor(w.name, n, scratchSize, n, nullptr);
            RegisterFloor(w.name, n, scratchSize, n, &Text(n, w.shape));
            RegisterOnePassFloor(w.name, n, scratchSize, n, Text(n, w.shape));
            benchmark::RegisterBenchmark((std::string(w.name) + "/plugin/" + SizeName(n)).c_str(), [n, w](benchmark::State& state) {
                standin::Host& host = *TheHost();
                HostString s = host.MakeString(View(Text(n, w.shape)));
                const long faults = MinorFaults();
                for (auto _ : state) {
                    HostString bytes = host.CallGlobalDecode(s);
                    if (bytes == nullptr) {
                        state.SkipWithError("no result");
                        break;
                    }
                    host.ReleaseString(bytes);
                }
                CountFaults(state, faults);
                host.ReleaseStrings({s});
                state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
            });
        }
    }
}

}  // namespace
}  // namespace kvz::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kvz::bench::KeepCHeapWarm();
    std::string error;
    // No checking copy of every string: a host keeps none, and at 64 MiB
    // the copy and its comparison would cost more than the plug-in's work.
    standin::Options options;
    options.checkStringBytes = false;
    kvz::bench::TheHost() = standin::Host::Load(KVZ_PLUGIN_PATH, options, &error);
    if (!kvz::bench::TheHost()) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }
    kvz::bench::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    kvz::bench::TheHost().reset();
    return 0;
}
