// Who is measured: our codec through its public calls and the peer
// libraries, each as one plain call over caller-owned buffers, and the rows
// of instruction sets every party is forced onto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bench/peers/passes.h"

namespace kvz::bench::peers {

// Encodes or decodes [in, in + n) into out; returns the bytes written, or
// kFailed when the party rejects its input.
using Call = size_t (*)(const unsigned char* in, size_t n, unsigned char* out) noexcept;
inline constexpr size_t kFailed = SIZE_MAX;

// Bytes any party may write past the count it returns.
inline constexpr size_t kOutputSlack = 256;

enum class Workload { E1, E2, D1, D2, D3 };
inline constexpr Workload kWorkloads[] = {Workload::E1, Workload::E2, Workload::D1, Workload::D2, Workload::D3};
const char* WorkloadName(Workload w) noexcept;
const char* WorkloadTitle(Workload w) noexcept;  // "E2 (CR LF/76)"
inline bool Encoding(Workload w) noexcept { return w == Workload::E1 || w == Workload::E2; }

// A name ending in "*" is a peer with a pass it lacks added in the row's
// instruction set (passes.h).
struct Party {
    const char* name;
    Call call;
};

// One row of instruction sets: ours forced onto `set`, each peer onto its
// path for the same instructions.
struct Row {
    const char* set;       // our kernel set's name
    const char* title;     // "AVX-512"
    const char* simdutf;   // the simdutf implementation
    int aklompFlag;        // the BASE64_FORCE_* flag of aklomp/base64
    const char* aklomp;    // its name
    const char* turbo;     // Turbo-Base64's calls
    const Passes* passes;  // the added passes
    // Ours first, then the peers; memcpy is not among them.
    std::vector<Party> (*parties)(Workload);
};

const Row* FindRow(std::string_view set) noexcept;
std::vector<const Row*> AllRows();

// Forces every party onto the row's instruction set. False, with a reason in
// `why`, when this processor or a library cannot run it.
bool UseRow(const Row& row, const char** why) noexcept;

// The name simdutf gives its active implementation.
std::string_view SimdutfActiveName() noexcept;

// The yardstick: n bytes copied from in to out.
size_t Memcpy(const unsigned char* in, size_t n, unsigned char* out) noexcept;

}  // namespace kvz::bench::peers
