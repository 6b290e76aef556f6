#include "pieces.h"

#include <algorithm>

#include "codec/base64.h"
#include "block_count.h"
#include "codec/group_count.h"
#include "codec/group_rules.h"
#include "codec/sizes.h"

namespace kvzhost {

namespace rules = kvz::rules;

DecodeCutter::DecodeCutter(std::size_t carryLimit) : carryLimit_(carryLimit), count_(WidestBlockCounter()) {}

std::size_t EncodePieceBytes(int32_t breakPosition, bool breaking, std::size_t target) noexcept {
    std::size_t line = 3;
    // The plug-in's own rule for when lines are broken, with any break of
    // at least one byte.
    if (kvz::BreakingOn(breakPosition, breaking ? 1 : 0)) {
        line = 3 * static_cast<std::size_t>(kvz::LineGroups(breakPosition));
    }
    return std::max<std::size_t>(1, target / line) * line;
}

bool DecodeCutter::Source::DecodesToNothing() const noexcept {
    return alphabet < static_cast<std::size_t>(rules::kFirstByteCharacters);
}

bool DecodeCutter::Step(const unsigned char* bytes, std::size_t i) noexcept {
    const unsigned char c = bytes[i];
    const uint64_t at = scanned_ + i;
    if (padsLeft_ > 0 || padded_) {
        // Right after a text that a "=" ended, up to the next alphabet
        // character: its group's other "=", then (once it is padded to four)
        // any more are surplus; anything else is passed over.
        if (c == kvz::kBase64Pad) {
            if (padsLeft_ > 0) {
                padded_ = --padsLeft_ == 0;
            } else if (!surplus_) {
                surplus_ = Surplus{at, ending_};
            }
            return false;
        }
        if (!rules::IsAlphabet(c)) {
            if (!kvz::count::IsBlank(c) && !firstOther_) firstOther_ = at;
            return false;
        }
        if (padsLeft_ > 0 && !unpadded_) unpadded_ = Unpadded{ending_, true};
        padsLeft_ = 0;
        padded_ = false;
    }
    if (rules::IsAlphabet(c)) {
        place_ = (place_ + 1) % rules::kGroupCharacters;
        ++sourceAlphabet_;
        ++pieceAlphabet_;
        return false;
    }
    if (c == kvz::kBase64Pad && rules::PadEndsText(place_)) {
        ending_ = at;
        padsLeft_ = rules::kGroupCharacters - 1 - place_;
        padded_ = padsLeft_ == 0;
        place_ = 0;
        return true;
    }
    // Anything else, a "=" that pads no group included, is passed over.
    if (!kvz::count::IsBlank(c) && !firstOther_) firstOther_ = at;
    return false;
}

void DecodeCutter::Emit(std::string_view piece, std::size_t begin, std::size_t end) {
    Source source;
    if (leading_) {
        source.carried = carried_;
        source.alphabet = carriedAlphabet_;
        leading_ = false;
    }
    source.bytes = piece.substr(begin, end - begin);
    source.offset = begin;
    source.alphabet += sourceAlphabet_;
    sourceAlphabet_ = 0;
    if (source.size() > 0) sources_.push_back(source);
}

void DecodeCutter::Carry(std::string_view bytes) {
    carry_.append(bytes);
    carriedAlphabet_ = static_cast<std::size_t>(place_);
    // The decoder passes over everything in an open group but its alphabet
    // characters (a "=" there stands in its first or second place).
    if (carry_.size() > carryLimit_) {
        std::erase_if(carry_, [](char c) { return !rules::IsAlphabet(static_cast<unsigned char>(c)); });
    }
}

void DecodeCutter::NoteLastAlphabet(const unsigned char* bytes, std::size_t end) noexcept {
    if (pieceAlphabet_ == 0) return;
    std::size_t last = end;
    while (!rules::IsAlphabet(bytes[--last])) {
    }
    lastAlphabet_ = scanned_ + last;
}

const std::vector<DecodeCutter::Source>& DecodeCutter::Cut(std::string_view piece, bool atEnd) {
    sources_.clear();
    carried_.swap(carry_);
    carry_.clear();
    leading_ = !carried_.empty();
    sourceAlphabet_ = 0;
    pieceAlphabet_ = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(piece.data());
    const std::size_t size = piece.size();
    constexpr std::size_t kBlock = kvz::count::kBlock;
    std::size_t begin = 0;  // where the source being cut begins
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= kBlock && padsLeft_ == 0 && !padded_) {
            const kvz::count::BlockCount block = count_(bytes + i);
            if (block.clean) {
                place_ = static_cast<int>((static_cast<unsigned>(place_) + block.alphabet) % rules::kGroupCharacters);
                sourceAlphabet_ += block.alphabet;
                pieceAlphabet_ += block.alphabet;
                i += kBlock;
                continue;
            }
        }
        // One byte at a time through a block with something else in it.
        const std::size_t stop = size - i < kBlock ? size : i + kBlock;
        for (; i < stop; ++i) {
            if (Step(bytes, i)) {
                Emit(piece, begin, i + 1);
                begin = i + 1;
            }
        }
    }
    NoteLastAlphabet(bytes, size);

    if (atEnd) {
        if (padsLeft_ > 0 && !unpadded_) unpadded_ = Unpadded{ending_, true};
        if (place_ > 0 && place_ < rules::kFirstByteCharacters) {
            loneLast_ = lastAlphabet_;
        } else if (place_ > 0 && !unpadded_) {
            unpadded_ = Unpadded{*lastAlphabet_, false};
        }
        Emit(piece, begin, size);
    } else if (place_ == 0) {
        Emit(piece, begin, size);
    } else if (sourceAlphabet_ < static_cast<std::size_t>(place_)) {
        // The open group began before this piece: all of it is carried on.
        carry_ = carried_;
        leading_ = false;
        Carry(piece);
    } else {
        // The source ends before the open group's first character.
        std::size_t start = size;
        for (int found = 0; found < place_;) {
            if (rules::IsAlphabet(bytes[--start])) ++found;
        }
        sourceAlphabet_ -= static_cast<std::size_t>(place_);
        Emit(piece, begin, start);
        Carry(piece.substr(start));
    }
    scanned_ += size;
    return sources_;
}

}  // namespace kvzhost
