// A kernel set's entry points and its descriptor, over its primitives P:
// the drivers' runs as the functions a KernelSet points to. Included after
// the drivers, inside the set's target region where it has one
// (codec/set_entry.h), and by the test-only emulated sets.
#pragma once

#include "codec/decode_plain.h"
#include "codec/encode_driver.h"

// 32-bit x86 callers (32-bit Windows) keep the stack only 4-byte aligned;
// a family whose sets must realign it defines this in its header.
#ifndef KVZ_ALIGN_STACK
#define KVZ_ALIGN_STACK
#endif

namespace kvz::kernels {
// Local to the set's object, as its primitives are (GCC inlines a local
// function called once whatever its size).
namespace {

template <BlockPrimitives P>
struct SetEntries {
    KVZ_ALIGN_STACK static size_t Encode(const EncodeArguments& arguments, const ProgressSink* sink) noexcept {
        return EncodeRun<P>(arguments, sink);
    }
    KVZ_ALIGN_STACK static size_t Decode(const DecodeArguments& arguments, const ProgressSink* sink) noexcept {
        return DecodeRun<P>(arguments, sink);
    }
    KVZ_ALIGN_STACK static size_t EncodePlain(const unsigned char* source, size_t n, unsigned char* destination) noexcept {
        return EncodePlainRun<P>(source, n, destination);
    }
    KVZ_ALIGN_STACK static size_t DecodePlain(const unsigned char* text, size_t n, unsigned char* destination) noexcept {
        return DecodePlainRun<P>(text, n, destination);
    }

    // Short plain runs that a set without tails leaves to the caller's
    // group rules: up to where a call through the set measured no dearer.
    static constexpr uint32_t kRulesEncodeUpTo = EncodesTails<P> ? 0 : 64;
    static constexpr uint32_t kRulesDecodeUpTo = DecodesTails<P> ? 0 : 96;

    static constexpr KernelSet Descriptor(const char* name, Features needs) noexcept {
        return {name, needs, Encode, Decode, EncodePlain, DecodePlain, kRulesEncodeUpTo, kRulesDecodeUpTo};
    }
};

}  // namespace
}  // namespace kvz::kernels
