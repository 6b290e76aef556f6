// The AVX-512 set's own primitives (codec/avx512/), unchanged, compiled over
// SIMDe instead of the processor's instructions: a kernel set that every
// x86 processor runs, so that the AVX-512 code is tested through the drivers
// on machines that lack AVX-512. It never goes into the plug-in.
//
// The set's names are renamed for this file, so that nothing compiled here
// (the primitives, the block functions, the drivers' instantiations over
// them) is merged by the linker with the real set's copies, which a
// program linking both also holds.
#include "codec/driver_support.h"

#include "tests/emulated/simde_avx512.h"

#define Avx512Primitives EmulatedAvx512Primitives
#define avx512 avx512_emulated
#include "codec/avx512/primitives.h"
#include "codec/set_entries.h"

#include "tests/emulated/emulated_sets.h"

namespace kvz::kernels {

const KernelSet kEmulatedAvx512Kernels =
    SetEntries<EmulatedAvx512Primitives>::Descriptor("avx512_emulated", Features{});

}  // namespace kvz::kernels
