// The AVX-512 kernel set: the drivers compiled for AVX-512 (F, BW, VL, VBMI,
// VBMI2; codec/avx512/isa.h) over its primitives (codec/avx512/primitives.h).
#include "codec/x86/target.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

#include <array>
#include <atomic>

// Everything shared with the rest of the program is included before the
// target region, so that it stays compiled for the baseline.
#include "codec/avx512/isa.h"
#include "codec/base64.h"
#include "codec/driver_support.h"
#include "codec/tables.h"

#define KVZ_TARGET_ISA KVZ_AVX512_ISA
#include "codec/target_begin.h"
#include "codec/avx512/primitives.h"
#include "codec/decode_driver.h"
#include "codec/encode_driver.h"

namespace kvz::kernels {
namespace {

KVZ_ALIGN_STACK size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<Avx512Primitives>(arguments, sink);
}

KVZ_ALIGN_STACK size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<Avx512Primitives>(arguments, sink);
}

}  // namespace

// The descriptor codec/sets.def names (extern: a const would be this file's own).
extern const KernelSet kAvx512Kernels;
const KernelSet kAvx512Kernels = {"avx512", x86::FeaturesOf(KVZ_TARGET_ISA), Encode, Decode};

}  // namespace kvz::kernels
#include "codec/target_end.h"

#endif
