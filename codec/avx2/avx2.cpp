// The AVX2 kernel set: the drivers compiled for AVX2 over its primitives
// (codec/avx2/primitives.h).
#include "codec/x86/target.h"

#if KVZ_X86_KERNELS

#include <immintrin.h>

#include <utility>

// Everything shared with the rest of the program is included before the
// target region, so that it stays compiled for the baseline.
#include "codec/driver_support.h"
#include "codec/x86/simd_tables.h"

#define KVZ_TARGET_ISA "avx2"
#include "codec/target_begin.h"
#include "codec/avx2/primitives.h"
#include "codec/decode_driver.h"
#include "codec/encode_driver.h"

namespace kvz::kernels {
namespace {

// Joined here, in this file's unnamed namespace: the drivers'
// instantiations over it are then local to this file, and GCC inlines a
// local function called once whatever its size (with the join in the
// header, the code of the loops came out different).
struct Avx2Primitives : Avx2EncodeBlocks, Avx2DecodeBlocks {
    static constexpr Tuning kTuning{
        // The output a few lines ahead is asked for before the stores, so
        // that they do not wait for their lines to be read in; decoding
        // writes less per block and gains nothing from it.
        .encodePrefetchOutput = 512,
        // With streaming stores, encoding or decoding, the input is asked
        // for this far ahead: the hardware prefetchers stop at every 4 KiB
        // page, and the loops would wait at each. A prefetch is a hint,
        // never an access: one past the end of the input reads nothing.
        .streamPrefetchInput = 2048,
        // 2 KiB of gathered characters stays in the first-level cache, and
        // each flush's own work is spread over some seventy blocks.
        .decodePackedFlush = 2048,
    };
};

static_assert(StreamsDecoded<Avx2Primitives> && DecodesHalves<Avx2Primitives> && SpreadsLines<Avx2Primitives> &&
              Tuned<Avx2Primitives>);

KVZ_ALIGN_STACK size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
    return EncodeRun<Avx2Primitives>(arguments, sink);
}

KVZ_ALIGN_STACK size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
    return DecodeRun<Avx2Primitives>(arguments, sink);
}

}  // namespace

// The descriptor codec/sets.def names (extern: a const would be this file's own).
extern const KernelSet kAvx2Kernels;
const KernelSet kAvx2Kernels = {"avx2", x86::FeaturesOf(KVZ_TARGET_ISA), Encode, Decode};

}  // namespace kvz::kernels
#include "codec/target_end.h"

#endif
