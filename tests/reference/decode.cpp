// The reference decoder: the lenient rules step by step, one character at a
// time.
#include <cstdint>
#include <utility>

#include "observed_steps.h"
#include "reference_codec.h"

namespace reference {
namespace {

class Decoder {
public:
    explicit Decoder(std::string_view text) : text_(text), n_(static_cast<int64_t>(text.size())) {}

    // Returns false when the observer stopped the run.
    bool Run(Observer* observer, std::string& out) {
        detail::RunStart(observer);
        while (i_ < n_) {
            if (detail::RunCheckpoint(observer, i_, n_)) return false;
            if (!DecodeGroup(out)) break;
        }
        detail::RunDone(observer);
        return true;
    }

private:
    unsigned char At(int64_t k) const { return static_cast<unsigned char>(text_[k]); }
    bool Inside(int64_t k) const { return detail::AlphabetValue(At(k)) >= 0; }

    // Passes over characters outside the alphabet ("=" too); false when the
    // input runs out first.
    bool Seek() {
        while (i_ < n_ && !Inside(i_)) ++i_;
        return i_ < n_;
    }

    // As Seek, but a "=" at the current place or met on the way ends
    // decoding (false).
    bool SeekStoppingAtPad() {
        while (i_ < n_ && !Inside(i_)) {
            if (At(i_) == '=') return false;
            ++i_;
        }
        return i_ < n_;
    }

    // One group; false when decoding ends inside it.
    bool DecodeGroup(std::string& out) {
        if (!Seek()) return false;
        const unsigned s1 = static_cast<unsigned>(detail::AlphabetValue(At(i_)));
        ++i_;
        if (!Seek()) return false;  // a lone first character yields nothing
        const unsigned s2 = static_cast<unsigned>(detail::AlphabetValue(At(i_)));
        out += static_cast<char>(((s1 << 2) | (s2 >> 4)) & 0xFF);
        ++i_;
        if (i_ >= n_) return false;
        if (!SeekStoppingAtPad()) return false;
        const unsigned s3 = static_cast<unsigned>(detail::AlphabetValue(At(i_)));
        out += static_cast<char>((((s2 & 0x0F) << 4) | (s3 >> 2)) & 0xFF);
        ++i_;
        if (i_ >= n_) return false;
        if (!SeekStoppingAtPad()) return false;
        const unsigned s4 = static_cast<unsigned>(detail::AlphabetValue(At(i_)));
        out += static_cast<char>((((s3 & 0x03) << 6) | s4) & 0xFF);
        ++i_;
        return true;
    }

    std::string_view text_;
    int64_t n_;
    int64_t i_ = 0;
};

}  // namespace

std::string Decode(std::string_view text) {
    std::string out;
    Decoder(text).Run(nullptr, out);
    return out;
}

ObservedResult DecodeObserved(std::string_view text, Observer& observer) {
    std::string out;
    const bool completed = Decoder(text).Run(&observer, out);
    return detail::Outcome(completed, std::move(out));
}

}  // namespace reference
