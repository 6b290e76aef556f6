// Marks around the drivers' hot loops, for the loop models (bench/mca):
// where KVZ_LOOP_MARKS is defined (the models' build alone), a mark is an
// assembly comment in llvm-mca's form for the bounds of a code region; in
// every other build it is nothing at all, no code and no assembly.
//
//     KVZ_LOOP_BEGIN("encode-groups step=%c0 stream=%c1", 6 * kG, kStream);
//     for (; blocks >= 2; blocks -= 2, s += 6 * kG, out += 8 * kG) {
//         ...
//     }
//     KVZ_LOOP_END();
//
// The marks stand before and after the loop, not in it: an asm statement
// is a barrier to the compiler's moving of memory accesses, and one inside
// the loop would change the loop's code (values it keeps in registers would
// be loaded again on every pass). The models read the loop between the two
// (bench/mca/marked_loops.py).
//
// After the name come what tells apart the copies of one loop in a
// template's instances, and what a model needs of it: one to three
// compile-time integers, written where the text says %c0, %c1, %c2
// ("step": the input bytes one pass takes). The comment above reads
// "# LLVM-MCA-BEGIN encode-groups step=96 stream=0".
#pragma once

#ifdef KVZ_LOOP_MARKS
#define KVZ_LOOP_OPERANDS_1_(a) "i"(a)
#define KVZ_LOOP_OPERANDS_2_(a, b) "i"(a), "i"(b)
#define KVZ_LOOP_OPERANDS_3_(a, b, c) "i"(a), "i"(b), "i"(c)
#define KVZ_LOOP_OPERANDS_(_1, _2, _3, operands, ...) operands
#define KVZ_LOOP_BEGIN(text, ...)                                                                           \
    asm volatile("# LLVM-MCA-BEGIN " text ::KVZ_LOOP_OPERANDS_(__VA_ARGS__, KVZ_LOOP_OPERANDS_3_, KVZ_LOOP_OPERANDS_2_, \
                                                               KVZ_LOOP_OPERANDS_1_)(__VA_ARGS__))
#define KVZ_LOOP_END() asm volatile("# LLVM-MCA-END")
#else
#define KVZ_LOOP_BEGIN(text, ...) static_cast<void>(0)
#define KVZ_LOOP_END() static_cast<void>(0)
#endif
