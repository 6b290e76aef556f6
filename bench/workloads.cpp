#include "bench/workloads.h"

#if defined(_WIN32)
#include <malloc.h>
#else
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>
#include <map>
#include <random>
#include <utility>

#include "codec/base64.h"

namespace kvz::bench {
namespace {

using Bytes = std::vector<unsigned char>;

// Lives as long as the program, like the caches below. Large buffers are
// on transparent huge pages from the start (as the plug-in's scratch is),
// for memcpy and every codec alike: left to the kernel, their pages are
// collapsed at some point during the run, and the figures of 64 MiB moved
// by up to a third depending on whether a benchmark ran before or after.
Buffer PageAligned(size_t size) {
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t alignment = size >= kHuge ? kHuge : 4096;
    const size_t rounded = (size + 4096 + alignment - 1) / alignment * alignment;
#if defined(_WIN32)
    auto* bytes = static_cast<unsigned char*>(_aligned_malloc(rounded, alignment));  // no aligned_alloc there
#else
    auto* bytes = static_cast<unsigned char*>(std::aligned_alloc(alignment, rounded));
#endif
#ifdef MADV_HUGEPAGE
    if (alignment == kHuge) madvise(bytes, rounded, MADV_HUGEPAGE);  // advice only
#endif
    std::memset(bytes, 0, rounded);
    return {bytes, size};
}

Buffer CopyOf(const Bytes& b) {
    Buffer buffer = PageAligned(b.size());
    std::memcpy(buffer.bytes, b.data(), b.size());
    return buffer;
}

}  // namespace

const Buffer& RandomBytes(size_t n) {
    static std::map<size_t, Buffer> cache;
    auto [it, added] = cache.try_emplace(n);
    if (added) {
        std::mt19937_64 rng(n);
        it->second = PageAligned(n);
        for (size_t k = 0; k < n; ++k) it->second.bytes[k] = static_cast<unsigned char>(rng() >> 56);
    }
    return it->second;
}

const Buffer& Text(size_t n, TextShape shape) {
    static std::map<std::pair<size_t, TextShape>, Buffer> cache;
    auto [it, added] = cache.try_emplace({n, shape});
    if (!added) return it->second;
    const Buffer& raw = RandomBytes(n);
    const bool lines = shape == TextShape::Lines76;
    const auto length = static_cast<size_t>(kvz::EncodedLength(static_cast<int32_t>(n), lines ? 76 : 0, lines ? 2 : 0));
    Bytes text(length);
    static const unsigned char kBreak[] = {'\r', '\n'};
    text.resize(static_cast<size_t>(kvz::Base64EncodeBytes(raw.data(), static_cast<int32_t>(n), text.data(),
                                                           lines ? 76 : 0, kBreak, lines ? 2 : 0)));
    if (shape == TextShape::Garbage10) {
        static const char kPunctuation[] = " \t!\"#$%&'()*,-.:;<>?@[\\]^_`{|}~";
        std::mt19937_64 rng(n + 1);
        Bytes mixed;
        mixed.reserve(text.size() + text.size() / 9 + 16);
        for (unsigned char c : text) {
            // One in ten characters of the result is garbage.
            while (rng() % 10 == 0) {
                const unsigned pick = static_cast<unsigned>(rng() % 3);
                mixed.push_back(pick == 0   ? ' '
                                : pick == 1 ? static_cast<unsigned char>(kPunctuation[rng() % (sizeof kPunctuation - 1)])
                                            : static_cast<unsigned char>(0x80 + rng() % 128));
            }
            mixed.push_back(c);
        }
        text = std::move(mixed);
    }
    it->second = CopyOf(text);
    return it->second;
}

unsigned char* OutputBuffer(size_t size) {
    static std::map<size_t, Buffer> cache;
    auto [it, added] = cache.try_emplace(size);
    if (added) it->second = PageAligned(size);
    return it->second.bytes;
}

}  // namespace kvz::bench
