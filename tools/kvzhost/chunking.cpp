#include "chunking.h"

#include <algorithm>
#include <cstring>

namespace kvzhost {
namespace {

constexpr bool IsAlphabet(unsigned char c) noexcept {
    return static_cast<unsigned char>(c - 'A') < 26 || static_cast<unsigned char>(c - 'a') < 26 ||
           static_cast<unsigned char>(c - '0') < 10 || c == '+' || c == '/';
}

constexpr bool IsBlank(unsigned char c) noexcept { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

// A block of clean text is counted without looking at each byte's place in
// its group: 16 (or, with AVX2, 32) bytes at a time in the compiler's
// generic vectors where the target has vector registers, else through two
// tables. (Generic vectors
// without them, as in an i686 build, come out element by element and run
// at a tenth of the tables' speed.)
#if defined(__SSE2__) || defined(__ARM_NEON) || defined(__aarch64__)
#define KVZHOST_VECTOR_COUNT 1
#endif

constexpr std::size_t kBlock = 2048;

struct BlockCount {
    unsigned alphabet = 0;
    bool clean = true;  // nothing but alphabet characters and blanks
};

#if defined(KVZHOST_VECTOR_COUNT)
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef signed char Masks16 __attribute__((vector_size(16)));
typedef unsigned char Bytes32 __attribute__((vector_size(32)));
typedef signed char Masks32 __attribute__((vector_size(32)));

// One block in vectors of `Bytes` (and `Masks`, their compare results).
template <typename Bytes, typename Masks>
[[gnu::always_inline]] inline BlockCount CountBlockIn(const unsigned char* bytes) noexcept {
    constexpr std::size_t kWidth = sizeof(Bytes);
    Bytes count = {};  // the alphabet characters in each lane, at most kBlock / 16 = 128
    Masks other = {};
    for (std::size_t i = 0; i < kBlock; i += kWidth) {
        Bytes c;
        std::memcpy(&c, bytes + i, kWidth);
        const Masks alphabet = (Masks)((Bytes)(c - 'A') < 26) | (Masks)((Bytes)(c - 'a') < 26) |
                               (Masks)((Bytes)(c - '0') < 10) | (Masks)(c == '+') | (Masks)(c == '/');
        const Masks blank = (Masks)(c == '\n') | (Masks)(c == '\r') | (Masks)(c == ' ') | (Masks)(c == '\t');
        count -= (Bytes)alphabet;
        other |= ~(alphabet | blank);
    }
    unsigned char lanes[kWidth];
    std::memcpy(lanes, &count, kWidth);
    signed char flags[kWidth];
    std::memcpy(flags, &other, kWidth);
    BlockCount block;
    for (std::size_t lane = 0; lane < kWidth; ++lane) {
        block.alphabet += lanes[lane];
        if (flags[lane] != 0) block.clean = false;
    }
    return block;
}

#if defined(__x86_64__) && !defined(__AVX2__)
// Twice the width where the processor has AVX2: the scan then costs half.
[[gnu::target("avx2")]] BlockCount CountBlockAvx2(const unsigned char* bytes) noexcept {
    return CountBlockIn<Bytes32, Masks32>(bytes);
}

BlockCount CountBlock(const unsigned char* bytes) noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? CountBlockAvx2(bytes) : CountBlockIn<Bytes16, Masks16>(bytes);
}
#else
BlockCount CountBlock(const unsigned char* bytes) noexcept { return CountBlockIn<Bytes16, Masks16>(bytes); }
#endif
#else
struct Tables {
    unsigned char alphabet[256] = {};
    unsigned char other[256] = {};  // neither alphabet nor blank
};

constexpr Tables MakeTables() noexcept {
    Tables tables;
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        tables.alphabet[c] = IsAlphabet(byte) ? 1 : 0;
        tables.other[c] = IsAlphabet(byte) || IsBlank(byte) ? 0 : 1;
    }
    return tables;
}

constexpr Tables kTables = MakeTables();

BlockCount CountBlock(const unsigned char* bytes) noexcept {
    unsigned alphabet = 0;
    unsigned other = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        alphabet += kTables.alphabet[bytes[i]];
        other |= kTables.other[bytes[i]];
    }
    return {alphabet, other == 0};
}
#endif

}  // namespace

std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept {
    std::size_t line = 3;
    if (breaking && breakPosition > 0) line = 3 * ((static_cast<std::size_t>(breakPosition) + 3) / 4);
    return std::max<std::size_t>(1, target / line) * line;
}

TextByte ClassOf(unsigned char c) noexcept {
    if (IsAlphabet(c)) return TextByte::Alphabet;
    if (c == '=') return TextByte::Pad;
    if (IsBlank(c)) return TextByte::Blank;
    return TextByte::Other;
}

void DecodeChunker::ScanAfterEnd(std::string_view bytes, uint64_t offset) noexcept {
    if (firstAfterEnd_) return;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c != '=' && !IsBlank(c)) {
            firstAfterEnd_ = offset + i;
            return;
        }
    }
}

DecodeChunker::Cut DecodeChunker::Scan(std::string_view next, bool atEnd) noexcept {
    if (ended_) {
        ScanAfterEnd(next, scanned_);
        scanned_ += next.size();
        return {0, true};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(next.data());
    const std::size_t size = next.size();
    uint64_t alphabetSeen = 0;
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= kBlock) {
            const BlockCount block = CountBlock(bytes + i);
            if (block.clean) {
                place_ = static_cast<int>((static_cast<unsigned>(place_) + block.alphabet) % 4);
                alphabetSeen += block.alphabet;
                i += kBlock;
                continue;
            }
        }
        // One byte at a time through a block with something else in it.
        const std::size_t stop = std::min(size, i + kBlock);
        for (; i < stop; ++i) {
            switch (ClassOf(bytes[i])) {
                case TextByte::Alphabet:
                    place_ = (place_ + 1) % 4;
                    ++alphabetSeen;
                    break;
                case TextByte::Blank: break;
                case TextByte::Pad:
                    if (place_ >= 2) {
                        ended_ = true;
                        endOffset_ = scanned_ + i;
                        ScanAfterEnd(next.substr(i + 1), scanned_ + i + 1);
                        scanned_ += size;
                        return {i + 1, true};
                    }
                    [[fallthrough]];  // a "=" that pads no group is passed over like any other byte
                case TextByte::Other:
                    if (!firstOther_) firstOther_ = scanned_ + i;
                    break;
            }
        }
    }
    scanned_ += size;
    if (atEnd || place_ == 0) return {size, atEnd};
    // The last group is not complete: the piece ends before its first
    // character, or takes nothing when that character came before `next`.
    if (alphabetSeen < static_cast<uint64_t>(place_)) return {0, false};
    int found = 0;
    std::size_t start = size;
    while (found < place_) {
        --start;
        if (IsAlphabet(bytes[start])) ++found;
    }
    return {start, false};
}

void DecodeChunker::Compact(std::string& carry) {
    std::erase_if(carry, [](char c) { return !IsAlphabet(static_cast<unsigned char>(c)); });
}

char* DecodeSplitter::ReadArea(std::size_t size) {
    // What the last piece left is moved to the front.
    const std::size_t rest = filled_ - pieceEnd_;
    if (pieceEnd_ > 0 && rest > 0) std::memmove(buffer_.data(), buffer_.data() + pieceEnd_, rest);
    carried_ = rest;
    pieceEnd_ = 0;
    filled_ = carried_;
    if (carried_ > carryLimit_) {
        std::string carry(buffer_.data(), carried_);
        DecodeChunker::Compact(carry);
        std::memcpy(buffer_.data(), carry.data(), carry.size());
        carried_ = filled_ = carry.size();
    }
    if (buffer_.size() < carried_ + size) buffer_.resize(carried_ + size);
    return buffer_.data() + carried_;
}

std::string_view DecodeSplitter::Add(std::size_t got, bool atEnd) {
    const bool endedBefore = chunker_.Ended();
    const DecodeChunker::Cut cut = chunker_.Scan({buffer_.data() + carried_, got}, atEnd);
    filled_ = carried_ + got;
    if (endedBefore) {
        // Past the end of the text: read only for the warning, kept nowhere.
        pieceEnd_ = filled_;
        return {};
    }
    if (cut.take == 0 && !cut.last) {
        pieceEnd_ = 0;  // a group still open: all of it stays
        return {};
    }
    pieceEnd_ = cut.last ? filled_ : carried_ + cut.take;
    return {buffer_.data(), carried_ + cut.take};
}

}  // namespace kvzhost
