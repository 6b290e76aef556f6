// Which kernel set (the instruction set of the codec's loops) this processor
// gets: the choice every build of the codec makes on it, the plug-in's
// included. For tools that report it; the codec's calls need nothing of it.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/kernel_choice.h is baseline code: include it before the target region"
#endif

namespace kvz {

// The chosen set's name ("portable", "ssse3", "avx2", "avx512", "neon", ...).
const char* Base64KernelSetName() noexcept;

}  // namespace kvz
