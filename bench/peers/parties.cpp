#include "bench/peers/parties.h"

#include <algorithm>
#include <cstring>

#include "codec/base64.h"
#include "codec/kernel_set.h"

// The peers' own headers, from KVZ_PEERS_DIR.
#include <libbase64.h>
#include <simdutf.h>
#include <turbob64.h>

namespace kvz::bench::peers {
namespace {

// --- Ours, through the public calls (short-input paths included) -----------

const unsigned char kCrLf[] = {'\r', '\n'};

size_t OursEncode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    return static_cast<size_t>(Base64EncodeBytes(in, static_cast<int32_t>(n), out, 0, nullptr, 0));
}

size_t OursEncodeLines(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    return static_cast<size_t>(
        Base64EncodeBytes(in, static_cast<int32_t>(n), out, static_cast<int32_t>(kLineChars), kCrLf, 2));
}

size_t OursDecode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    return static_cast<size_t>(Base64DecodeText(in, static_cast<int32_t>(n), out));
}

// --- The peers' calls ------------------------------------------------------

const char* Chars(const unsigned char* p) noexcept { return reinterpret_cast<const char*>(p); }
char* Chars(unsigned char* p) noexcept { return reinterpret_cast<char*>(p); }

size_t SimdutfEncode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    return simdutf::binary_to_base64(Chars(in), n, Chars(out));
}

// Validates every character; skips ASCII white space (CR and LF among it).
size_t SimdutfDecode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    const simdutf::result r = simdutf::base64_to_binary(Chars(in), n, Chars(out));
    return r.error == simdutf::error_code::SUCCESS ? r.count : kFailed;
}

// Passes over every byte outside the alphabet; stops at the first "=".
size_t SimdutfDecodeGarbage(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    const simdutf::result r = simdutf::base64_to_binary(Chars(in), n, Chars(out), simdutf::base64_default_accept_garbage);
    return r.error == simdutf::error_code::SUCCESS ? r.count : kFailed;
}

// Flags 0: the codec the row chose (UseRow) stays in use, without a
// choice made again on every call.
size_t AklompEncode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    size_t written = 0;
    base64_encode(Chars(in), n, Chars(out), &written, 0);
    return written;
}

// Fails on any byte outside the alphabet.
size_t AklompDecode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    size_t written = 0;
    return base64_decode(Chars(in), n, Chars(out), &written, 0) == 1 || n == 0 ? written : kFailed;
}

template <size_t (*Encode)(const unsigned char*, size_t, unsigned char*)>
size_t TurboEncode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    return Encode(in, n, out);
}

// 0 is Turbo's failure (and its answer for empty text).
template <size_t (*Decode)(const unsigned char*, size_t, unsigned char*)>
size_t TurboDecode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    const size_t written = Decode(in, n, out);
    return written > 0 || n == 0 ? written : kFailed;
}

// --- A peer with the pass it lacks -------------------------------------------

// The buffer in L1 of a composition, at the start of a page. On the stack
// its place within a page changed from process to process, and some places
// cost the composed peers half their speed (their loads waiting on stores
// whose addresses look alike in the low 12 bits); at a page's start they
// measured at their best, run after run.
constexpr size_t kChunkBufferSize = 32 * 1024;
unsigned char* ChunkBuffer() noexcept {
    alignas(4096) static unsigned char buffer[kChunkBufferSize];
    return buffer;
}

// E2: a few hundred lines encoded at a time into a buffer in L1, then the
// line pass copies them out with the breaks.
template <Call Encode, const Passes& P>
size_t EncodeThenBreak(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    constexpr size_t kLines = 200;
    constexpr size_t kChunk = kLines * kLineBytes;
    static_assert(kLines * kLineChars + kOutputSlack <= kChunkBufferSize);
    unsigned char* text = ChunkBuffer();
    size_t written = 0;
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t chars = Encode(in + at, std::min(kChunk, n - at), text);
        written += P.breakLines(text, chars, out + written);
    }
    return written;
}

enum class Strip { LineBreaks, Garbage };

// D2, D3: a few KiB of text stripped into a buffer in L1, the peer decodes
// its whole groups, and the 0-3 characters left over go on to the next
// chunk (the last chunk decodes all it has: the padded last group).
template <Call Decode, const Passes& P, Strip S>
size_t StripThenDecode(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    constexpr size_t kChunk = 8192;
    static_assert(3 + kChunk + kStripSlack <= kChunkBufferSize);
    unsigned char* text = ChunkBuffer();
    const auto strip = S == Strip::LineBreaks ? P.stripLineBreaks : P.stripGarbage;
    size_t carried = 0, written = 0;
    for (size_t at = 0; at < n; at += kChunk) {
        const size_t length = std::min(kChunk, n - at);
        const size_t have = carried + strip(in + at, length, text + carried);
        const size_t whole = at + length == n ? have : have / 4 * 4;
        if (whole > 0) {
            const size_t w = Decode(text, whole, out + written);
            if (w == kFailed) return kFailed;
            written += w;
        }
        carried = have - whole;
        std::memmove(text, text + whole, carried);
    }
    return written;
}

template <const Passes& P, Call TurboEnc, Call TurboDec>
std::vector<Party> PartiesOf(Workload w) {
    switch (w) {
        case Workload::E1:
            return {{"ours", OursEncode}, {"simdutf", SimdutfEncode}, {"aklomp", AklompEncode}, {"Turbo", TurboEnc}};
        case Workload::E2:
            return {{"ours", OursEncodeLines},
                    {"simdutf*", EncodeThenBreak<SimdutfEncode, P>},
                    {"aklomp*", EncodeThenBreak<AklompEncode, P>},
                    {"Turbo*", EncodeThenBreak<TurboEnc, P>}};
        case Workload::D1:
            return {{"ours", OursDecode}, {"simdutf", SimdutfDecode}, {"aklomp", AklompDecode}, {"Turbo", TurboDec}};
        case Workload::D2:
            return {{"ours", OursDecode},
                    {"simdutf", SimdutfDecode},
                    {"simdutf*", StripThenDecode<SimdutfDecode, P, Strip::LineBreaks>},
                    {"aklomp*", StripThenDecode<AklompDecode, P, Strip::LineBreaks>},
                    {"Turbo*", StripThenDecode<TurboDec, P, Strip::LineBreaks>}};
        case Workload::D3:
            return {{"ours", OursDecode},
                    {"simdutf", SimdutfDecodeGarbage},
                    {"simdutf*", StripThenDecode<SimdutfDecode, P, Strip::Garbage>},
                    {"aklomp*", StripThenDecode<AklompDecode, P, Strip::Garbage>},
                    {"Turbo*", StripThenDecode<TurboDec, P, Strip::Garbage>}};
    }
    return {};
}

const Row kRows[] = {
    {"avx512", "AVX-512", "icelake", BASE64_FORCE_AVX512, "BASE64_FORCE_AVX512", "tb64v512enc, tb64v512dec",
     &kAvx512Passes,
     PartiesOf<kAvx512Passes, TurboEncode<tb64v512enc>, TurboDecode<tb64v512dec>>},
    {"avx2", "AVX2", "haswell", BASE64_FORCE_AVX2, "BASE64_FORCE_AVX2", "tb64v256enc, tb64v256dec", &kAvx2Passes,
     PartiesOf<kAvx2Passes, TurboEncode<tb64v256enc>, TurboDecode<tb64v256dec>>},
};

// What the row's passes and Turbo's calls need beyond our set.
bool CpuRuns(const Row& row) noexcept {
    __builtin_cpu_init();
    if (std::strcmp(row.set, "avx512") == 0) {
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
    }
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

}  // namespace

const char* WorkloadName(Workload w) noexcept {
    static const char* const kNames[] = {"E1", "E2", "D1", "D2", "D3"};
    return kNames[static_cast<int>(w)];
}

const char* WorkloadTitle(Workload w) noexcept {
    static const char* const kTitles[] = {"E1", "E2 (CR LF/76)", "D1 clean", "D2 CR LF/76", "D3 10% garbage"};
    return kTitles[static_cast<int>(w)];
}

const Row* FindRow(std::string_view set) noexcept {
    for (const Row& row : kRows) {
        if (set == row.set) return &row;
    }
    return nullptr;
}

std::vector<const Row*> AllRows() {
    std::vector<const Row*> rows;
    for (const Row& row : kRows) rows.push_back(&row);
    return rows;
}

bool UseRow(const Row& row, const char** why) noexcept {
    if (!CpuRuns(row)) {
        *why = "this processor lacks the instructions of the row's passes or of Turbo-Base64's calls";
        return false;
    }
    const kernels::KernelSet* ours = nullptr;
    for (size_t k = 0; k < kernels::AvailableKernelCount(); ++k) {
        if (std::strcmp(kernels::AvailableKernel(k).name, row.set) == 0) ours = &kernels::AvailableKernel(k);
    }
    if (ours == nullptr) {
        *why = "this processor does not run our kernel set of that name";
        return false;
    }
    kernels::UseKernelsForTesting(*ours);
    // simdutf's documented way to pick an implementation; the same as
    // SIMDUTF_FORCE_IMPLEMENTATION in the environment.
    const simdutf::implementation* implementation = simdutf::get_available_implementations()[row.simdutf];
    if (implementation == nullptr || !implementation->supported_by_runtime_system()) {
        *why = "simdutf has no such implementation for this processor";
        return false;
    }
    simdutf::get_active_implementation() = implementation;
    // A call with a codec flag makes aklomp/base64 choose that codec (for
    // encoding and decoding both) and keep it for the calls with flags 0;
    // -1 when the codec was not built in.
    char bytes[3];
    size_t written = 0;
    if (base64_decode("YWJj", 4, bytes, &written, row.aklompFlag) != 1) {
        *why = "aklomp/base64 was built without that codec";
        return false;
    }
    return true;
}

std::string_view SimdutfActiveName() noexcept { return simdutf::get_active_implementation()->name(); }

size_t Memcpy(const unsigned char* in, size_t n, unsigned char* out) noexcept {
    std::memcpy(out, in, n);
    return n;
}

}  // namespace kvz::bench::peers
