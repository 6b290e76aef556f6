#include "bench/workloads.h"

#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "codec/base64.h"

namespace kvz::bench {

const Bytes& RandomBytes(size_t n) {
    static std::map<size_t, Bytes> cache;
    auto [it, added] = cache.try_emplace(n);
    if (added) {
        std::mt19937_64 rng(n);
        it->second.resize(n);
        for (auto& b : it->second) b = static_cast<unsigned char>(rng() >> 56);
    }
    return it->second;
}

const Bytes& Text(size_t n, TextShape shape) {
    static std::map<std::pair<size_t, TextShape>, Bytes> cache;
    auto [it, added] = cache.try_emplace({n, shape});
    if (!added) return it->second;
    const Bytes& raw = RandomBytes(n);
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
    it->second = std::move(text);
    return it->second;
}

unsigned char* OutputBuffer(size_t size) {
    static std::map<size_t, Bytes> cache;
    auto [it, added] = cache.try_emplace(size);
    if (added) it->second.assign(size, 0);
    return it->second.data();
}

}  // namespace kvz::bench
