/*
 * Imitates a plug-in call with the codec taken out, as a lower bound to compare real calls with.
 * HandOff::From looks up the host's functions once; each OnePassFloorCall then takes scratch, lets
 * OnePass fill it and hands the bytes to the host. The result has the right length, but its
 * content is not meant to be Base64 or decoded data.
 */
#include "bench/one_pass_floor.h"

#include <cstdint>
#include <cstring>

#include "bench/streaming_copy.h"
#include "codec/kernel_set.h"
#include "host/global_methods.h"
#include "host/scratch.h"

namespace kvz::bench {
namespace {

// Reads every byte of [in, in + n) once; the sum keeps the loads alive.
size_t ReadOnce(const unsigned char* in, size_t n) noexcept {
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t word;
        // memcpy allows a word to be loaded from any alignment.
        std::memcpy(&word, in + i, sizeof word);
        sum += word;
    }
    for (; i < n; ++i) sum += in[i];
    return static_cast<size_t>(sum);
}

}  // namespace

size_t OnePass(unsigned char* out, size_t count, const unsigned char* in, size_t n) noexcept {
    const bool streaming = count >= kvz::kernels::kStreamingOutputBytes;
    // Decoding 65536 characters to 49152 bytes copies 49152 and only reads the other 16384;
    // encoding the other way copies 49152 and fills 16384.
    const size_t both = count < n ? count : n;
    if (streaming) {
        StreamingCopy(out, in, both);
        if (count > both) StreamingFill(out + both, 'A', count - both);
    } else {
        VectorCopy(out, in, both);
        if (count > both) std::memset(out + both, 'A', count - both);
    }
    return n > both ? ReadOnce(in + both, n - both) : 0;
}

HandOff HandOff::From(HostResolver resolver) noexcept {
    return {reinterpret_cast<REALBuildStringFunction>(resolver("REALBuildString")),
            reinterpret_cast<REALSetStringEncodingFunction>(resolver("REALSetStringEncoding"))};
}

HostString OnePassFloorCall(const HandOff& host, const unsigned char* in, size_t n, size_t scratchSize,
                            size_t count) noexcept {
    // A zero count must go, as the last byte is addressed below; the upper limit protects the cast
    // to int32_t.
    if (host.build == nullptr || count == 0 || count > INT32_MAX || scratchSize < count) return nullptr;
    const host::ScratchBuffer scratch(scratchSize);
    if (!scratch) return nullptr;
    const size_t sum = OnePass(scratch.bytes(), count, in, n);
    // The sum goes into the result's last byte, so that the read of the
    // input is part of what the call hands over.
    scratch.bytes()[count - 1] ^= static_cast<unsigned char>(sum);
    HostString result = host.build(reinterpret_cast<const char*>(scratch.bytes()), static_cast<int32_t>(count));
    if (result != nullptr && host.setEncoding != nullptr) host.setEncoding(result, host::kResultEncoding);
    return result;
}

}  // namespace kvz::bench
