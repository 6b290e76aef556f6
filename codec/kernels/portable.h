// The scalar pieces of the portable kernel set, shared by the vector sets for
// their heads, tails and line breaking.
#pragma once

#include <cstddef>

#include "codec/kernels/kernels.h"

namespace kvz::kernels {

using EncodeGroupsFunction = void (*)(const unsigned char*, size_t, unsigned char*) noexcept;

void PortableEncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination) noexcept;

// Line breaking around any whole-group encoder. Long lines are encoded in
// place, one call each; short lines are encoded a few hundred groups at a
// time into a local block and copied out line by line. The break is copied as
// a block; while more output follows, copies are fixed-size and may spill
// into the space the next line overwrites, never past the end of the output.
// Encodes the groups that complete a line begun by an earlier call (column
// *col > 0), with its break when it fills up, and advances source, groups,
// out and *col past them. Shared by every line encoder.
void FinishOpenLine(EncodeGroupsFunction encodeGroups, const unsigned char*& source, size_t& groups,
                    unsigned char*& out, size_t lineGroups, size_t& col, const unsigned char* breakBytes,
                    size_t b) noexcept;

size_t EncodeLinesWith(EncodeGroupsFunction encodeGroups, const unsigned char* source, size_t groups,
                       unsigned char* destination, size_t lineGroups, size_t* column,
                       const unsigned char* breakBytes, size_t b) noexcept;

DecodeStep PortableDecodeGroups(const unsigned char* text, size_t length, unsigned char* destination,
                                size_t capacity) noexcept;

// One group at a time, passing over characters outside the alphabet other
// than "=": the tail of the vector decoders. Stops at a "=", at a group the
// span cannot complete, or when fewer than three bytes of room remain.
DecodeStep DecodeGroupsPassingOver(const unsigned char* text, size_t length, unsigned char* destination,
                                   size_t capacity) noexcept;

// Where the last whole group ends when the alphabet characters of
// text[0, end) have been decoded as groups except the last `leftover` of
// them (0 to 3): right after that group's fourth character, before any
// characters outside the alphabet that follow it. At least one group must
// have been decoded.
size_t EndOfDecodedGroups(const unsigned char* text, size_t end, size_t leftover) noexcept;

}  // namespace kvz::kernels
