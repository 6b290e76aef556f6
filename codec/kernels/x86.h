// What the vector kernel sets need from the compiler: whether this is an x86
// build at all, and the attributes that let one function use an instruction
// set the rest of the binary does not assume. The sets are compiled with
// these attributes rather than per-file flags, so that no inline function
// shared with the rest of the program is ever emitted with wider
// instructions than the CPU may have.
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
#define KVZ_TARGET_SSSE3 __attribute__((target("ssse3")))
#define KVZ_TARGET_AVX2 __attribute__((target("avx2")))

#include "codec/kernels/kernels.h"

namespace kvz::kernels {
extern const KernelSet kSsse3Kernels;
extern const KernelSet kAvx2Kernels;
}  // namespace kvz::kernels
#endif
