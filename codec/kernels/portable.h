// The scalar pieces of the portable kernel set, shared by the vector sets for
// their heads and tails.
#pragma once

#include <cstddef>

#include "codec/kernels/kernels.h"

namespace kvz::kernels {

using EncodeGroupsFunction = void (*)(const unsigned char*, size_t, unsigned char*) noexcept;

void PortableEncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination) noexcept;

// Line breaking around any whole-group encoder: full lines are handed to it
// in one call each and the break is copied as a block.
size_t EncodeLinesWith(EncodeGroupsFunction encodeGroups, const unsigned char* source, size_t groups,
                       unsigned char* destination, size_t lineGroups, size_t* column,
                       const unsigned char* breakBytes, size_t b) noexcept;

DecodeStep PortableDecodeGroups(const unsigned char* text, size_t length, unsigned char* destination,
                                size_t capacity) noexcept;

}  // namespace kvz::kernels
