// The entry of a kernel set: the whole of a set's <set>.cpp but for its few
// own lines, which come first and say
//
//     #include "codec/x86/target.h"                // its family's baseline headers, if any
//     #define KVZ_SET avx2                         // its token in codec/sets.def, its folder
//     #define KVZ_TARGET_ISA "avx2"                // what it is compiled for (the compiler's names)
//     #define KVZ_SET_PRIMITIVES Avx2Primitives    // its primitives (codec/<set>/primitives.h)
//     #include "codec/set_entry.h"
//
// A set that the family's baseline already covers (portable, AArch64's
// NEON) also defines KVZ_SET_IN_BASELINE and gets no target region.
//
// This header includes, before the region, everything a set shares with
// the rest of the program, so that no inline function of the baseline is
// ever emitted with wider instructions (codec/target_begin.h); opens the
// region; includes the set's primitives and the drivers, templates over
// them; and defines the set's Encode and Decode and its descriptor,
// kvz::kernels::sets::<set>, which codec/dispatch.cpp lists from sets.def.
//
// Included once, by the set's .cpp.
#ifndef KVZ_SET
#error "define KVZ_SET (the set's folder) before including codec/set_entry.h"
#endif
#ifndef KVZ_TARGET_ISA
#error "define KVZ_TARGET_ISA (the set's target string) before including codec/set_entry.h"
#endif
#ifndef KVZ_SET_PRIMITIVES
#error "define KVZ_SET_PRIMITIVES (the set's primitives type) before including codec/set_entry.h"
#endif

// Shared with the rest of the program: baseline code.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codec/base64.h"
#include "codec/driver_support.h"
#include "codec/features.h"
#include "codec/kernel_set.h"
#include "codec/left_pack_tables.h"
#include "codec/tables.h"

#define KVZ_SET_STRING_(text) #text
#define KVZ_SET_STRING(text) KVZ_SET_STRING_(text)

namespace kvz::kernels::sets {
// Outside the region: the descriptor is read by the baseline dispatch.
extern const KernelSet KVZ_SET;
}  // namespace kvz::kernels::sets

// The drivers are instantiated here, in a header that only the set's own
// .cpp includes: GCC's warning about types of a header that hold types of
// the unnamed namespace (x86/spread_lines.h) assumes other includers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif
#ifndef KVZ_SET_IN_BASELINE
#include "codec/target_begin.h"
#endif
#include KVZ_SET_STRING(codec/KVZ_SET/primitives.h)
#include "codec/set_entries.h"

namespace kvz::kernels {

constinit const KernelSet sets::KVZ_SET =
    SetEntries<KVZ_SET_PRIMITIVES>::Descriptor(KVZ_SET_STRING(KVZ_SET), FeaturesOf(KVZ_TARGET_ISA));

}  // namespace kvz::kernels
#ifndef KVZ_SET_IN_BASELINE
#include "codec/target_end.h"
#else
#undef KVZ_TARGET_ISA
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef KVZ_SET_STRING
#undef KVZ_SET_STRING_
