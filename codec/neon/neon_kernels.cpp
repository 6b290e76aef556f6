// The NEON kernel set: the blocks of neon_blocks.h over whole spans, with the
// portable pieces for heads, tails and line breaking.
#include "codec/neon/neon.h"

#if KVZ_NEON_KERNELS

#include <cstring>

#include "codec/kernels/portable.h"
#include "codec/neon/neon_blocks.h"
#include "codec/tables.h"

namespace kvz::kernels {
namespace {

constexpr size_t kBlockGroups = neon::kEncodeBlockBytes / 3;

void NeonEncodeGroups(const unsigned char* source, size_t groups, unsigned char* destination) noexcept {
    if (groups < kBlockGroups) {
        PortableEncodeGroups(source, groups, destination);
        return;
    }
    const neon::EncodeTables t = neon::LoadEncodeTables();
    size_t g = 0;
    for (; groups - g >= kBlockGroups; g += kBlockGroups) neon::EncodeBlock(t, source + g * 3, destination + g * 4);
    // The last groups again as a whole block that ends with the span: the
    // characters it writes twice come out the same both times.
    if (g != groups) {
        const size_t last = groups - kBlockGroups;
        neon::EncodeBlock(t, source + last * 3, destination + last * 4);
    }
}

size_t NeonEncodeLines(const unsigned char* source, size_t groups, unsigned char* destination, size_t lineGroups,
                       size_t* column, const unsigned char* breakBytes, size_t b) noexcept {
    return EncodeLinesWith(NeonEncodeGroups, source, groups, destination, lineGroups, column, breakBytes, b);
}

inline void DecodeScalarGroup(const unsigned char* chars, unsigned char* destination) noexcept {
    const auto& t = tables::kDecodeShifted;
    const uint32_t v = t[0][chars[0]] | t[1][chars[1]] | t[2][chars[2]] | t[3][chars[3]];
    destination[0] = static_cast<unsigned char>(v >> 16);
    destination[1] = static_cast<unsigned char>(v >> 8);
    destination[2] = static_cast<unsigned char>(v);
}

// Alphabet characters gathered from blocks that held others are decoded in
// bulk once this many have been collected, so that loads never wait on the
// stores that just packed them.
constexpr size_t kPackedFlush = 256;
constexpr size_t kChars = neon::kDecodeBlockChars;
constexpr size_t kBytes = neon::kDecodeBlockBytes;

// Decodes whole blocks of packed alphabet characters while there is room;
// returns how many characters it used.
size_t DecodePacked(const neon::DecodeTables& t, const unsigned char* packed, size_t pending,
                    unsigned char* destination, size_t capacity, size_t& out) noexcept {
    size_t done = 0;
    for (; pending - done >= kChars && capacity - out >= kBytes; done += kChars, out += kBytes) {
        neon::PackBlock(neon::TranslateBlock(t, packed + done), destination + out);
    }
    return done;
}

DecodeStep NeonDecodeGroups(const unsigned char* text, size_t length, unsigned char* destination,
                            size_t capacity) noexcept {
    const neon::DecodeTables t = neon::LoadDecodeTables();
    // Room for one more compacted block past the flush mark.
    alignas(16) unsigned char packed[kPackedFlush + 2 * kChars];
    size_t pending = 0;
    size_t i = 0;
    size_t out = 0;
    while (length - i >= kChars) {
        const neon::TranslatedBlock block = neon::TranslateBlock(t, text + i);
        if (pending == 0 && neon::AllInAlphabet(block)) {
            if (capacity - out < kBytes) break;
            neon::PackBlock(block, destination + out);
            i += kChars;
            out += kBytes;
            continue;
        }
        if (neon::HasPad(text + i)) break;
        pending += neon::CompactBlock(text + i, neon::OutsideMask(block), packed + pending);
        i += kChars;
        if (pending >= kPackedFlush) {
            const size_t done = DecodePacked(t, packed, pending, destination, capacity, out);
            std::memmove(packed, packed + done, pending - done);
            pending -= done;
            if (pending >= kChars) break;  // no room left for whole blocks
        }
    }
    // Decode what is packed, whole groups only; the rest is left for the
    // next call, which meets those characters again in the text.
    size_t done = DecodePacked(t, packed, pending, destination, capacity, out);
    for (; pending - done >= 4 && capacity - out >= 3; done += 4, out += 3) {
        DecodeScalarGroup(packed + done, destination + out);
    }
    const size_t end = out == 0 ? 0 : EndOfDecodedGroups(text, i, pending - done);
    const DecodeStep tail = DecodeGroupsPassingOver(text + end, length - end, destination + out, capacity - out);
    return {end + tail.consumed, out + tail.written};
}

}  // namespace

const KernelSet kNeonKernels = {"neon", NeonEncodeGroups, NeonEncodeLines, NeonDecodeGroups};

}  // namespace kvz::kernels

#endif
