// The yardstick for tiny inputs: Base64 written the plain way, one
// character at a time with no tables beyond the alphabet and no set-up.
// Not inlined, so that it is called the way a library routine is.
#pragma once

#include <cstddef>

namespace kvz::bench {

[[gnu::noinline]] inline size_t PlainEncode(const unsigned char* in, size_t n, unsigned char* out) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        const unsigned x0 = in[i];
        const unsigned x1 = i + 1 < n ? in[i + 1] : 0;
        const unsigned x2 = i + 2 < n ? in[i + 2] : 0;
        out[o++] = static_cast<unsigned char>(kAlphabet[x0 >> 2]);
        out[o++] = static_cast<unsigned char>(kAlphabet[((x0 & 3) << 4) | (x1 >> 4)]);
        out[o++] = i + 1 < n ? static_cast<unsigned char>(kAlphabet[((x1 & 15) << 2) | (x2 >> 6)]) : '=';
        out[o++] = i + 2 < n ? static_cast<unsigned char>(kAlphabet[x2 & 63]) : '=';
    }
    return o;
}

inline int PlainValue(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Lenient: passes over everything outside the alphabet, stops at a "=" in
// the third or fourth place of a group.
[[gnu::noinline]] inline size_t PlainDecode(const unsigned char* in, size_t n, unsigned char* out) {
    size_t o = 0;
    unsigned group = 0;
    int have = 0;
    for (size_t i = 0; i < n; ++i) {
        const int v = PlainValue(in[i]);
        if (v < 0) {
            if (in[i] == '=' && have >= 2) break;
            continue;
        }
        group = (group << 6) | static_cast<unsigned>(v);
        if (++have == 4) {
            out[o++] = static_cast<unsigned char>(group >> 16);
            out[o++] = static_cast<unsigned char>(group >> 8);
            out[o++] = static_cast<unsigned char>(group);
            group = 0;
            have = 0;
        }
    }
    if (have >= 2) out[o++] = static_cast<unsigned char>(group >> (have == 2 ? 4 : 10));
    if (have == 3) out[o++] = static_cast<unsigned char>(group >> 2);
    return o;
}

}  // namespace kvz::bench
