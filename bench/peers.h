// Other Base64 libraries from Debian's packages, each behind the same two
// plain calls. Only those found when the benchmark was configured are
// listed.
#pragma once

#include <cstddef>
#include <vector>

namespace kvz::bench {

struct Peer {
    const char* name;
    // Encode n bytes without line breaks; returns the characters written.
    size_t (*encode)(const unsigned char* in, size_t n, unsigned char* out);
    // Decode text; returns the bytes written.
    size_t (*decode)(const unsigned char* text, size_t n, unsigned char* out);
    // Passes over characters outside the alphabet (line breaks, garbage).
    bool lenient;
};

const std::vector<Peer>& Peers();

}  // namespace kvz::bench
