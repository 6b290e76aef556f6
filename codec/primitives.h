// What an instruction set supplies to the codec: a type of block primitives.
//
// The drivers (codec/encode_driver.h, codec/decode_driver.h) hold every rule
// a caller can observe: groups and the last partial group, "=", characters
// passed over, line breaks, checkpoints and stops. They are templates over
// one such type and are compiled once per instruction set, in that set's
// own source file, so that the primitives inline into the driver's loops.
// A primitive knows none of those rules: it turns one block of plain input
// into output and says what it saw. Everything here is checked at compile
// time by the BlockPrimitives concept below.
//
// A type P provides, all static and noexcept:
//
// Encoding
//   kEncodeGroups       groups of three bytes in one block (at least 1);
//   kEncodeReadBefore   bytes before a block's first source byte that
//                       EncodeBlock may load (their values do not matter);
//   kEncodeReadAfter    bytes after a block's 3 * kEncodeGroups source bytes
//                       that EncodeBlock may load;
//   Encoded             a block's characters, in registers;
//   EncodeBlock(source) -> Encoded
//                       the 4 * kEncodeGroups characters of the
//                       3 * kEncodeGroups bytes at source. The driver makes
//                       sure the bytes it may load lie inside the input;
//   StoreEncoded<kStreaming>(destination, encoded)
//                       writes exactly those characters, nothing else. With
//                       kStreaming the destination is aligned to
//                       kStreamAlign and the stores may bypass the caches
//                       (the driver fences once when the run ends).
//   Loading and storing are apart so that the driver can load the next
//   block before it stores this one: the compiler may not move a load of
//   the input past a store of unsigned char.
//
// Decoding (a block is kDecodeChars characters, a multiple of 4)
//   kDecodeChars        characters in one block;
//   kDecodeReach        bytes from a block's destination that its stores
//                       may touch: at least kDecodeChars / 4 * 3. The bytes
//                       past the first kDecodeChars / 4 * 3 are junk that
//                       later output overwrites; the driver only calls it
//                       where that much room is left.
//   Outside             what one or more blocks hold outside the alphabet
//                       ("=" included), cheap to combine;
//   Combine(a, b)       the Outside of both;
//   AnyOutside(o)       whether any character was outside the alphabet;
//   Decoded             a block translated, in registers: its bytes and
//                       what was outside the alphabet;
//   DecodeBlock(text) -> Decoded
//                       loads the block, classifies its characters and
//                       translates them as if all were in the alphabet;
//   OutsideOf(decoded) -> Outside
//   StoreDecoded(destination, decoded)
//                       stores the block's kDecodeChars / 4 * 3 bytes. The
//                       three bytes of each group of four alphabet
//                       characters are right whatever the other characters
//                       of the block; the bytes of a group with a character
//                       outside the alphabet are junk (so are the bytes past
//                       kDecodeChars / 4 * 3, up to kDecodeReach), and the
//                       driver decodes such groups again by other means or
//                       overwrites them;
//   Mask                an unsigned integer with a bit per character of a
//                       block, bit k for text[k];
//   Scanned             what ScanBlock found in one block, to hand on to
//                       Compact (the characters, their classes);
//   ScanBlock(text) -> Scanned
//   AlphabetOf(scanned) -> Mask   the characters in the alphabet;
//   HasPad(scanned) -> bool       whether any character is "=";
//   Compact(scanned, keep, out) -> size_t
//                       appends the characters marked in keep (a subset of
//                       AlphabetOf) to out in order and returns their count;
//                       may write up to kDecodeChars bytes at out.
//
// What a set may provide besides, each a concept below that the set
// static_asserts where it defines its type; where a set has none of it, the
// driver does without.
//
// StreamsStores: streaming stores, for output far beyond the caches
//   StoreEncoded<true>  as above, the stores bypassing the caches;
//   Fence()             orders the streaming stores before later stores;
//   kStreamAlign        (optional) the alignment the streaming stores need,
//                       a power of two; absent where they take any address.
//
// StreamsDecoded: streaming stores for decoding too (StreamsStores besides)
//   kDecodeStreamBlocks blocks of one streaming decode step (at least 1),
//                       chosen so that their output is a multiple of
//                       kStreamAlign;
//   DecodeStreamStep(text, destination) -> Outside
//                       as kDecodeStreamBlocks blocks decoded and stored, to an
//                       aligned destination, storing nothing at all unless
//                       every character was in the alphabet.
//
// DecodesSteps: the steps of StreamsDecoded with ordinary stores, for clean
// text in the caches (StreamsDecoded besides)
//   DecodeStep(text, destination) -> Outside
//                       as DecodeStreamStep, to any destination (the driver
//                       aligns it to kStreamAlign where it can).
//
// CompactsAlphabet: Compact of every alphabet character of a block
//   CompactAlphabet(scanned, out) -> size_t
//                       as Compact(scanned, AlphabetOf(scanned), out), the
//                       mask never handed out (where absent, the driver
//                       takes AlphabetOf and calls Compact).
//
// EncodesSteps: several blocks a step, for unbroken text in the caches
//   kEncodeStepBlocks   blocks of one step (at least 2);
//   EncodeStep(source, destination)
//                       as that many blocks encoded and stored, loading no
//                       byte outside their 3 * kEncodeGroups * blocks.
//
// DecodesHalves: two half blocks in one (where absent, the driver uses whole
// blocks)
//   DecodeHalves(low, high) -> Decoded
//                       as DecodeBlock over kDecodeChars / 2 characters at
//                       low followed by as many at high;
//   StoreDecodedHalf<k>(destination, decoded)
//                       stores the bytes of half k (0: low, 1: high), that
//                       is kDecodeChars / 8 * 3 bytes, touching at most
//                       kDecodeHalfReach bytes;
//   kDecodeHalfReach    bytes from the destination a half store may touch.
//
// SpreadsLines: lines of one group spread by a byte pattern (where absent,
// the driver encodes such lines into a local block and copies them out;
// sets with it need kEncodeGroups to be a multiple of 4)
//   SpreadPattern       a pattern in the set's own form;
//   MakeSpreadPattern(layout, fill, blockOut) -> SpreadPattern
//                       from two arrays of SpreadPatternBytes(kEncodeGroups)
//                       bytes made by the driver, one byte per output byte
//                       of a block's kEncodeGroups lines (blockOut bytes in
//                       all, the rest 0x80 and 0): layout[j] the character
//                       among the block's 4 * kEncodeGroups that byte j
//                       takes (0x80: none), fill[j] the byte it takes where
//                       none (0 where a character goes). The first
//                       blockOut / 4 bytes are the first quarter's (four
//                       lines, sixteen characters), and every quarter's
//                       lie the same way after its own;
//   EncodeSpread<kStores>(source, destination, quarterOut, pattern)
//                       encodes the block at source (loads as EncodeBlock)
//                       and writes its lines at destination, quarterOut =
//                       blockOut / 4 bytes for each quarter of four groups,
//                       kStores = ceil(quarterOut / 16): touching at most
//                       (kEncodeGroups / 4 - 1) * quarterOut + 16 * kStores
//                       bytes (those past blockOut are junk that the driver
//                       overwrites). A set may write each quarter as
//                       kStores 16-byte pieces of the first quarter's
//                       pattern at destination + q * quarterOut, quarter by
//                       quarter in order, or the whole block at once.
//
// EncodesTails: up to a block's bytes, touching nothing past them (where
// absent, the driver encodes such spans group by group, and short plain
// runs go to the caller's group rules)
//   EncodeTail(source, bytes, destination)
//                       the characters of the 1 <= bytes <= 3 * kEncodeGroups
//                       bytes at source as if zero bytes followed them up to
//                       a whole group: 4 * ceil(bytes / 3) characters,
//                       loading no byte outside the bytes and storing none
//                       outside the characters.
//
// DecodesTails: the same for decoding
//   DecodeTail(text, chars, destination, bytes) -> Outside
//                       the 1 <= chars <= kDecodeChars characters at text
//                       decoded as a block whose other characters are "A"
//                       (in the alphabet, value 0), storing its first
//                       `bytes` <= ceil(chars / 4) * 3 bytes and nothing
//                       else (junk for a group with a character outside the
//                       alphabet); loads no byte outside the characters;
//   ScanTail(text, chars) -> Scanned
//                       as ScanBlock over the 1 <= chars <= kDecodeChars
//                       characters at text, the block's others outside the
//                       alphabet and not "="; loads no byte outside them.
//
// Tuned: kTuning, a Tuning record (below) of the set's own figures; the
// fields it leaves out keep their defaults, as does a set without one.
//
// What a new set takes besides such a type: codec/README.md, "Adding a set
// or a family"; what a length-agnostic set (SVE, RVV) would need of these
// primitives: codec/README.md too.
#pragma once

#ifdef KVZ_IN_TARGET_REGION
#error "codec/primitives.h is baseline code: include it before the target region"
#endif

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace kvz::kernels {

template <typename P>
concept BlockPrimitives = requires(const unsigned char* in, unsigned char* out, typename P::Outside o,
                                   typename P::Mask m, const typename P::Scanned& s) {
    { P::kEncodeGroups } -> std::convertible_to<size_t>;
    { P::kEncodeReadBefore } -> std::convertible_to<size_t>;
    { P::kEncodeReadAfter } -> std::convertible_to<size_t>;
    { P::EncodeBlock(in) } -> std::same_as<typename P::Encoded>;
    P::template StoreEncoded<false>(out, P::EncodeBlock(in));
    { P::kDecodeChars } -> std::convertible_to<size_t>;
    { P::kDecodeReach } -> std::convertible_to<size_t>;
    { P::Combine(o, o) } -> std::same_as<typename P::Outside>;
    { P::AnyOutside(o) } -> std::same_as<bool>;
    { P::DecodeBlock(in) } -> std::same_as<typename P::Decoded>;
    { P::OutsideOf(P::DecodeBlock(in)) } -> std::same_as<typename P::Outside>;
    P::StoreDecoded(out, P::DecodeBlock(in));
    requires std::unsigned_integral<typename P::Mask>;
    { P::ScanBlock(in) } -> std::same_as<typename P::Scanned>;
    { P::AlphabetOf(s) } -> std::same_as<typename P::Mask>;
    { P::HasPad(s) } -> std::same_as<bool>;
    { P::Compact(s, m, out) } -> std::same_as<size_t>;
} && P::kDecodeChars % 4 == 0 && P::kDecodeChars <= 8 * sizeof(typename P::Mask) &&
                          P::kDecodeReach >= P::kDecodeChars / 4 * 3 && P::kEncodeGroups >= 1;

template <typename P>
concept StreamsStores = BlockPrimitives<P> && requires(unsigned char* out, const typename P::Encoded& e) {
    P::template StoreEncoded<true>(out, e);
    P::Fence();
};

// The alignment a set's streaming stores need: 1 where they take any address.
template <typename P>
inline constexpr size_t kStreamAlignOf = [] {
    if constexpr (requires { P::kStreamAlign; }) {
        static_assert(P::kStreamAlign > 1 && (P::kStreamAlign & (P::kStreamAlign - 1)) == 0,
                      "kStreamAlign is a power of two; a set whose stores take any address leaves it out");
        return size_t{P::kStreamAlign};
    } else {
        return size_t{1};
    }
}();

template <typename P>
concept StreamsDecoded = StreamsStores<P> && requires(const unsigned char* in, unsigned char* out) {
    { P::kDecodeStreamBlocks } -> std::convertible_to<size_t>;
    { P::DecodeStreamStep(in, out) } -> std::same_as<typename P::Outside>;
} && P::kDecodeStreamBlocks >= 1 && P::kDecodeStreamBlocks * P::kDecodeChars / 4 * 3 % kStreamAlignOf<P> == 0;

template <typename P>
concept DecodesSteps = StreamsDecoded<P> && requires(const unsigned char* in, unsigned char* out) {
    { P::DecodeStep(in, out) } -> std::same_as<typename P::Outside>;
};

template <typename P>
concept EncodesSteps = BlockPrimitives<P> && requires(const unsigned char* in, unsigned char* out) {
    { P::kEncodeStepBlocks } -> std::convertible_to<size_t>;
    P::EncodeStep(in, out);
} && P::kEncodeStepBlocks >= 2;

template <typename P>
concept CompactsAlphabet = BlockPrimitives<P> && requires(const typename P::Scanned& s, unsigned char* out) {
    { P::CompactAlphabet(s, out) } -> std::same_as<size_t>;
};

template <typename P>
concept DecodesHalves = BlockPrimitives<P> && requires(const unsigned char* in, unsigned char* out) {
    { P::DecodeHalves(in, in) } -> std::same_as<typename P::Decoded>;
    P::template StoreDecodedHalf<0>(out, P::DecodeHalves(in, in));
    P::template StoreDecodedHalf<1>(out, P::DecodeHalves(in, in));
    { P::kDecodeHalfReach } -> std::convertible_to<size_t>;
};

template <typename P>
concept EncodesTails = BlockPrimitives<P> && requires(const unsigned char* in, unsigned char* out) {
    P::EncodeTail(in, size_t{1}, out);
};

template <typename P>
concept DecodesTails = BlockPrimitives<P> && requires(const unsigned char* in, unsigned char* out) {
    { P::DecodeTail(in, size_t{4}, out, size_t{3}) } -> std::same_as<typename P::Outside>;
    { P::ScanTail(in, size_t{4}) } -> std::same_as<typename P::Scanned>;
};

// The longest line break the spread loops take, and the bytes of the
// pattern that describes one block's lines of one group with it.
inline constexpr size_t kSpreadLineBreak = 12;
constexpr size_t SpreadPatternBytes(size_t encodeGroups) {
    const size_t lines = encodeGroups * (4 + kSpreadLineBreak);
    return lines < 64 ? 64 : (lines + 63) / 64 * 64;
}

template <typename P>
concept SpreadsLines = BlockPrimitives<P> &&
                       requires(const unsigned char* in, unsigned char* out, const typename P::SpreadPattern& p) {
                           { P::MakeSpreadPattern(in, in, size_t{64}) } -> std::same_as<typename P::SpreadPattern>;
                           P::template EncodeSpread<1>(in, out, size_t{4}, p);
                       } && P::kEncodeGroups % 4 == 0;

// The figures by which a set tunes the drivers' loops, each with the value
// that suits a set that says nothing.
struct Tuning {
    // Bytes ahead of its stores that an encoding run without breaks asks
    // for the output's lines; 0: not asked for.
    size_t encodePrefetchOutput = 0;
    // Bytes ahead of its loads that a run with streaming stores, encoding
    // or decoding, asks for the input (the hardware prefetchers stop at
    // every 4 KiB page); 0: not asked for.
    size_t streamPrefetchInput = 0;
    // Alphabet characters gathered from blocks with others before they are
    // decoded in bulk.
    size_t decodePackedFlush = 256;
    // Text with other bytes up to this long, in a plain run, has its
    // alphabet characters gathered into a buffer and decoded from there
    // (codec/decode_plain.h); 0: left to the whole decoder's loops, which
    // gain nothing from it where compacting a block costs several steps.
    size_t gatherTextUpTo = 0;
};

// Whether the drivers' loops hold the results of several blocks in
// registers before they store any, so that no store comes between the
// loads (the compiler may not move a load of the input past a store of
// unsigned char). A 32-bit build has eight vector registers (x86), too few
// for that: results and constants go to the stack and are read back, and
// the loops wait on those loads. There each block is stored as soon as it
// is made.
inline constexpr bool kHoldBlocks = sizeof(void*) == 8;

template <typename P>
concept Tuned = requires {
    { P::kTuning } -> std::convertible_to<Tuning>;
};

template <typename P>
inline constexpr Tuning kTuningOf = [] {
    if constexpr (Tuned<P>) {
        return Tuning{P::kTuning};
    } else {
        return Tuning{};
    }
}();

}  // namespace kvz::kernels
