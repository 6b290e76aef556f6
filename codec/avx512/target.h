// What the AVX-512 set needs from the compiler: the target attribute of its
// functions. The set is compiled with it rather than per-file flags, so that
// no inline function shared with the rest of the program is ever emitted with
// instructions the CPU may lack.
//
// The set asks for F, BW and VL (512-bit byte operations and opmasks), VBMI
// (vpermb, vpermi2b, vpmultishiftqb) and VBMI2 (vpcompressb). Every CPU
// that has VBMI but not VBMI2 is of one short-lived generation; requiring
// both keeps a single set. POPCNT, BMI1 and BMI2 come with every one of
// these CPUs and count and find the bits of the masks.
#pragma once

#include "codec/kernels/x86.h"

#if KVZ_X86_KERNELS
#define KVZ_AVX512_KERNELS 1
#define KVZ_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2")))
#else
#define KVZ_AVX512_KERNELS 0
#endif
