// The portable kernel set: whole groups through wide tables, no vector unit.
#include <cstring>

#include "codec/kernels/kernels.h"
#include "codec/kernels/portable.h"
#include "codec/tables.h"

namespace kvz::kernels {

void PortableEncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination) noexcept {
    for (size_t g = 0; g < groups; ++g, source += 3, destination += 4) {
        const uint32_t v = (uint32_t{source[0]} << 16) | (uint32_t{source[1]} << 8) | source[2];
        std::memcpy(destination, tables::kEncodePair[v >> 12].data(), 2);
        std::memcpy(destination + 2, tables::kEncodePair[v & 0xFFF].data(), 2);
    }
}

size_t EncodeLinesWith(EncodeGroupsFunction encodeGroups, const unsigned char* source, size_t groups,
                       unsigned char* destination, size_t lineGroups, size_t* column,
                       const unsigned char* breakBytes, size_t b) noexcept {
    unsigned char* out = destination;
    size_t col = *column;
    while (groups > 0) {
        const size_t take = lineGroups - col < groups ? lineGroups - col : groups;
        encodeGroups(source, take, out);
        source += take * 3;
        out += take * 4;
        groups -= take;
        col += take;
        if (col == lineGroups) {
            std::memcpy(out, breakBytes, b);
            out += b;
            col = 0;
        }
    }
    *column = col;
    return static_cast<size_t>(out - destination);
}

namespace {

size_t PortableEncodeLines(const unsigned char* source, size_t groups, unsigned char* destination,
                           size_t lineGroups, size_t* column, const unsigned char* breakBytes,
                           size_t b) noexcept {
    return EncodeLinesWith(PortableEncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
}

}  // namespace

DecodeStep PortableDecodeGroups(const unsigned char* text, size_t length, unsigned char* destination,
                                size_t capacity) noexcept {
    const auto& t = tables::kDecodeShifted;
    size_t i = 0;
    size_t out = 0;
    while (length - i >= 4 && capacity - out >= 3) {
        const uint32_t v = t[0][text[i]] | t[1][text[i + 1]] | t[2][text[i + 2]] | t[3][text[i + 3]];
        if (v & tables::kDecodeInvalidBit) break;
        destination[out] = static_cast<unsigned char>(v >> 16);
        destination[out + 1] = static_cast<unsigned char>(v >> 8);
        destination[out + 2] = static_cast<unsigned char>(v);
        i += 4;
        out += 3;
    }
    return {i, out};
}

const KernelSet kPortableKernels = {"portable", PortableEncodeGroups, PortableEncodeLines, PortableDecodeGroups};

}  // namespace kvz::kernels
