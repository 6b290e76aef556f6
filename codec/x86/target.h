// What the x86 kernel sets need from the compiler: whether this is an x86
// build at all, and a way to compile a stretch of a source file (the
// primitives of one set and the drivers instantiated over them) for an
// instruction set the rest of the binary does not assume. Everything a set's
// file includes before KVZ_TARGET_BEGIN stays compiled for the baseline, so
// that no inline function shared with the rest of the program is ever
// emitted with wider instructions than the CPU may have; the drivers are
// templates over the set's own primitive type, so their copies are the set's
// alone.
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KVZ_X86_KERNELS 1
#else
#define KVZ_X86_KERNELS 0
#endif

#if KVZ_X86_KERNELS
// 32-bit Windows callers keep the stack only 4-byte aligned; the entry
// points of a set realign it so that spilled vectors stay aligned.
#if defined(__i386__)
#define KVZ_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KVZ_ALIGN_STACK
#endif

#define KVZ_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define KVZ_TARGET_BEGIN(isa) KVZ_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define KVZ_TARGET_END KVZ_PRAGMA(clang attribute pop)
#else
#define KVZ_TARGET_BEGIN(isa) KVZ_PRAGMA(GCC push_options) KVZ_PRAGMA(GCC target(isa))
#define KVZ_TARGET_END KVZ_PRAGMA(GCC pop_options)
#endif

#include "codec/kernel_set.h"

namespace kvz::kernels {
extern const KernelSet kSsse3Kernels;
extern const KernelSet kAvx2Kernels;
}  // namespace kvz::kernels
#endif
