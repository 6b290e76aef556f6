// Opens a target region: the code up to the matching codec/target_end.h is
// compiled for the instructions named by KVZ_TARGET_ISA (a string of the
// compiler's target names, defined just before this is included), which
// the rest of the binary does not assume. A kernel set's region is opened
// and closed by its entry, codec/set_entry.h, which says what is included
// before it; a test of a set's primitives opens one the same way:
//
//     #define KVZ_TARGET_ISA "avx2"
//     #include "codec/target_begin.h"
//     ...the set's primitives and what is made of them...
//     #include "codec/target_end.h"
//
// Everything shared with the rest of the program is included before the
// region, so that no inline function of the baseline is ever emitted with
// wider instructions (the linker keeps one copy of it, maybe that one, for
// every caller). The drivers are templates over the set's own primitive
// type, so their copies are the set's alone. KVZ_IN_TARGET_REGION makes a
// baseline header that is included here for the first time stop the build.
//
// No include guard: each region opens and closes it once.
#ifdef KVZ_IN_TARGET_REGION
#error "target regions do not nest"
#endif
#ifndef KVZ_TARGET_ISA
#error "define KVZ_TARGET_ISA before including codec/target_begin.h"
#endif
#define KVZ_IN_TARGET_REGION 1

#define KVZ_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define KVZ_TARGET_PUSH(isa) KVZ_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#elif defined(__GNUC__)
#define KVZ_TARGET_PUSH(isa) KVZ_PRAGMA(GCC push_options) KVZ_PRAGMA(GCC target(isa))
#else
#error "target regions need GCC or Clang"
#endif
KVZ_TARGET_PUSH(KVZ_TARGET_ISA)
