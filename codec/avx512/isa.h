// The instruction sets the AVX-512 set is compiled for, inside its target
// region, and so (through its descriptor) those the dispatch checks for:
// F, BW and VL (512-bit byte operations and opmasks), VBMI (vpermb,
// vpermi2b, vpmultishiftqb) and VBMI2 (vpcompressb), with POPCNT, BMI1 and
// BMI2 to count and find the bits of the masks. Every CPU that has VBMI but
// not VBMI2 is of one short-lived generation; requiring both keeps a single
// set. Shared by the set's source file and its primitives test.
#pragma once

#define KVZ_AVX512_ISA "avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt,bmi,bmi2"
