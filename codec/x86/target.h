// What the x86 kernel sets include before their entry (codec/set_entry.h):
// the intrinsics and the tables their vectors are made from, baseline code
// all, and the stack alignment of their entry points.
#pragma once

#include <immintrin.h>

#include "codec/x86/simd_tables.h"

// 32-bit Windows callers keep the stack only 4-byte aligned; the entry
// points of a set realign it so that spilled vectors stay aligned.
#if defined(__i386__)
#define KVZ_ALIGN_STACK __attribute__((force_align_arg_pointer))
#endif
