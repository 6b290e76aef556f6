// The SSSE3 kernel set: the drivers compiled for SSSE3 over its primitives.
#include "codec/x86/target.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

// Everything shared with the rest of the program is included before the
// target region, so that it stays compiled for the baseline.
#include "codec/driver_support.h"
#include "codec/x86/simd_tables.h"

#define KVZ_TARGET_ISA "ssse3"
#include "codec/target_begin.h"
// Every loop of the set starts a 64-byte line. The unbroken encoder's loop
// (178 bytes) spans three lines when it starts one and four when it starts
// 16 bytes in, as any change elsewhere in the file could make it do, and
// then runs 4 to 8% slower; the padding is a few bytes before each loop,
// run once per entry. Region-wide, so that target_end.h's pop restores it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("align-loops=64")
#endif
#include "codec/decode_driver.h"
#include "codec/encode_driver.h"
#include "codec/ssse3/primitives.h"

namespace kvz::kernels {
namespace {

KVZ_ALIGN_STACK size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<Ssse3Primitives>(arguments, sink);
}

KVZ_ALIGN_STACK size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<Ssse3Primitives>(arguments, sink);
}

}  // namespace

// The descriptor codec/sets.def names (extern: a const would be this file's own).
extern const KernelSet kSsse3Kernels;
const KernelSet kSsse3Kernels = {"ssse3", x86::FeaturesOf(KVZ_TARGET_ISA), Encode, Decode};

}  // namespace kvz::kernels
#include "codec/target_end.h"

#endif
