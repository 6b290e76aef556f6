// Through the export, self-timed (no Google Benchmark), so that the same
// source builds for the 32-bit Windows DLL's host and runs under wine next to
// its native build (bench/win32.sh). Loads the plug-in named on the command
// line into the stand-in host, calls its global methods on every workload at
// 48 KiB and 64 MiB of raw bytes (or the sizes named after it, such as 64B
// 1KiB 4KiB, for short strings), and the one-pass floor call of the same
// workload (bench/one_pass_floor.h) in alternate rounds. Prints one line per
// workload: name, plug-in MB/s, floor MB/s, plug-in / floor (MB/s of the
// raw-byte side, medians of the rounds).
//
// --copy-only-host: the result strings are built by a host whose
// REALBuildString only copies into a warm, reused buffer
// (bench/copy_only_host.h), for the plug-in and the floor alike, so that
// the ratio is the plug-in's own work.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/copy_only_host.h"
#include "bench/one_pass_floor.h"
#include "bench/round_timer.h"
#include "bench/warm_heap.h"
#include "bench/workloads.h"
#include "codec/kernel_set.h"
#include "codec/sizes.h"
#include "standin/standin.h"

namespace kvz::bench {
namespace {

constexpr int kRounds = 9;
constexpr double kRoundSeconds = 0.1;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Workload {
    const char* name;
    bool encode;
    int32_t position;  // encoding: the line length, 0 for none
    TextShape shape;   // decoding
};

// A result goes back to the host that built it.
void Release(standin::Host& host, HostString s) {
    if (!IsCopyOnlyString(s)) host.ReleaseString(s);
}

// The plug-in's call and the floor's, alternately, after one warm-up round of
// each (a virtual machine's first touch of fresh memory is slow).
void Measure(standin::Host& host, const HandOff& handOff, const Workload& w, size_t n) {
    static const char kBreak[] = "\r\n";
    const Buffer& input = w.encode ? RandomBytes(n) : Text(n, w.shape);
    HostString s = host.MakeString(std::string_view(reinterpret_cast<const char*>(input.data()), input.size));
    HostString brk = w.encode && w.position > 0 ? host.MakeString(std::string_view(kBreak)) : nullptr;
    const auto b = static_cast<int32_t>(brk ? 2 : 0);
    const auto size = static_cast<int32_t>(n);
    const size_t count = w.encode ? static_cast<size_t>(EncodedLength(size, w.position, b)) : n;
    const size_t scratchSize = static_cast<size_t>(w.encode ? EncodeBufferSize(size, w.position, b)
                                                            : DecodeBufferSize(static_cast<int32_t>(input.size)));
    auto plugin = [&] {
        HostString r = w.encode ? host.CallGlobalEncode(s, w.position, brk) : host.CallGlobalDecode(s);
        Release(host, r);
        return r != nullptr;
    };
    // The floor reads the input where the plug-in's call reads it: in the
    // host string's bytes.
    auto floor = [&] {
        HostString r = OnePassFloorCall(handOff, s->data + 1, input.size, scratchSize, count);
        Release(host, r);
        return r != nullptr;
    };
    // The floor must hand over as many bytes as the plug-in's call does, or
    // it is no yardstick for that call.
    // (Lengths are read at once: a copy-only host's record holds only the
    // last result.)
    {
        HostString a = w.encode ? host.CallGlobalEncode(s, w.position, brk) : host.CallGlobalDecode(s);
        const int32_t pluginLength = a ? a->length : -1;
        Release(host, a);
        HostString f = OnePassFloorCall(handOff, s->data + 1, input.size, scratchSize, count);
        const int32_t floorLength = f ? f->length : -1;
        Release(host, f);
        if (pluginLength < 0 || pluginLength != floorLength) {
            std::fprintf(stderr, "%s/%s: the floor's result (%d bytes) is not the plug-in's (%d bytes)\n", w.name,
                         SizeName(n).c_str(), floorLength, pluginLength);
            std::exit(1);
        }
    }
    RoundSeconds(plugin, kRoundSeconds);
    RoundSeconds(floor, kRoundSeconds);
    std::vector<double> pluginTimes, floorTimes;
    for (int round = 0; round < kRounds; ++round) {
        pluginTimes.push_back(RoundSeconds(plugin, kRoundSeconds));
        floorTimes.push_back(RoundSeconds(floor, kRoundSeconds));
    }
    host.ReleaseStrings({s, brk});
    const double mb = static_cast<double>(n) / 1e6;
    const double p = Median(pluginTimes), f = Median(floorTimes);
    if (p <= 0 || f <= 0) {
        std::printf("%s/%s failed\n", w.name, SizeName(n).c_str());
        return;
    }
    std::printf("%s/%s %.0f %.0f %.2f\n", w.name, SizeName(n).c_str(), mb / p, mb / f, f / p);
    std::fflush(stdout);
}

}  // namespace
}  // namespace kvz::bench

int main(int argc, char** argv) {
    using namespace kvz::bench;
    static const option kLong[] = {{"copy-only-host", no_argument, nullptr, 'c'}, {nullptr, 0, nullptr, 0}};
    bool copyOnlyHost = false;
    for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
        if (c != 'c') return 2;
        copyOnlyHost = true;
    }
    if (optind >= argc) {
        std::fprintf(stderr, "usage: %s [--copy-only-host] PLUGIN-LIBRARY [SIZE...]\n", argv[0]);
        return 2;
    }
    // Sizes of raw bytes to measure, as 64B, 1KiB or 64MiB; 48 KiB and
    // 64 MiB when none is given.
    std::vector<size_t> sizes;
    for (int k = optind + 1; k < argc; ++k) {
        char* end = nullptr;
        const unsigned long long count = std::strtoull(argv[k], &end, 10);
        const std::string unit = end ? end : "";
        if (count == 0 || (unit != "B" && unit != "KiB" && unit != "MiB")) {
            std::fprintf(stderr, "%s: a size is a count of B, KiB or MiB, such as 4KiB: %s\n", argv[0], argv[k]);
            return 2;
        }
        sizes.push_back(static_cast<size_t>(count) << (unit == "B" ? 0 : unit == "KiB" ? 10 : 20));
    }
    if (sizes.empty()) sizes = {kInCache, kLarge};
    KeepCHeapWarm();
    standin::Options options;
    options.checkStringBytes = false;  // a host keeps no copy of every string
    std::string error;
    auto host = standin::Host::Load(argv[optind], options, &error);
    if (!host) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return 1;
    }
    if (copyOnlyHost) {
        UseCopyOnlyStrings(*host);
        // The plug-in must hand its results to the copy-only host, or the
        // figures are not what they say.
        HostString probe = host->MakeString(std::string_view("abc"));
        HostString result = host->CallGlobalEncode(probe, 0, nullptr);
        const bool copyOnly = IsCopyOnlyString(result) && host->BuildStringCalls() == 0;
        Release(*host, result);
        host->ReleaseString(probe);
        if (!copyOnly) {
            std::fprintf(stderr, "the plug-in builds its results through the stand-in, not the copy-only host\n");
            return 1;
        }
    }
    const HandOff handOff = HandOff::From(standin::Host::Resolver());
    std::printf("kernels %s%s\n", kvz::kernels::ActiveKernels().name, copyOnlyHost ? ", copy-only host" : "");
    const Workload workloads[] = {{"E1", true, 0, TextShape::Clean},    {"E2", true, 76, TextShape::Clean},
                                  {"E3", true, 4, TextShape::Clean},    {"D1", false, 0, TextShape::Clean},
                                  {"D2", false, 0, TextShape::Lines76}, {"D3", false, 0, TextShape::Garbage10}};
    for (size_t n : sizes) {
        for (const Workload& w : workloads) Measure(*host, handOff, w, n);
    }
    return 0;
}
