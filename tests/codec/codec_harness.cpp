/*
 * Copies each input into its own heap block, calls the codec on raw pointers into those blocks,
 * and packs count, output and guard state into a CodecRun. Both run functions keep one order: size
 * the destination from the codec's own length function, place the buffers, call, check the guards,
 * and copy the output out only if the count fits that size. ObserverSink turns an Observer's
 * handlers into callbacks that find it again through a context pointer. The random generators draw
 * only from the engine passed in, so the seed decides the data.
 */
#include "tests/codec/codec_harness.h"

#include <cstring>
#include <memory>

#include "codec/base64.h"

namespace codec_test {
namespace {

// `data` copied into a heap allocation of exactly offset + data.size() bytes,
// at offset. An empty input with no offset gets no allocation at all.
class PlacedCopy {
public:
    // Four bytes at offset 3 allocate 7 bytes with the data in 3 to 6, so reading one byte too
    // many leaves the allocation.
    PlacedCopy(std::string_view data, size_t offset) : size_(offset + data.size()) {
        if (size_ > 0) {
            storage_ = std::make_unique<unsigned char[]>(size_);
            std::memcpy(storage_.get() + offset, data.data(), data.size());
        }
        offset_ = offset;
    }
    // Null when nothing was allocated, so an empty input at offset 0 reaches the codec as a null
    // pointer with a count of 0.
    const unsigned char* data() const { return storage_ ? storage_.get() + offset_ : nullptr; }

private:
    size_t size_;
    size_t offset_ = 0;
    std::unique_ptr<unsigned char[]> storage_;
};

// A zero-filled destination of exactly offset + size bytes, or with `guard`
// bytes of kGuardByte on each side of the data.
constexpr unsigned char kGuardByte = 0xA5;

class PlacedDestination {
public:
    // For size 8, offset 3 and guard 4, total_ is 19: bytes 0 to 2 are alignment, 3 to 6 guard, 7
    // to 14 data and 15 to 18 guard. offset_ is then 7, the start of the data and not of the front
    // guard.
    PlacedDestination(size_t size, size_t offset, size_t guard)
        : offset_(offset + guard), size_(size), total_(offset + size + 2 * guard) {
        if (total_ > 0) storage_ = std::make_unique<unsigned char[]>(total_);
        if (guard > 0) {
            std::memset(storage_.get() + offset, kGuardByte, guard);
            std::memset(storage_.get() + offset_ + size, kGuardByte, guard);
            // The alignment bytes before the front guard stay zero, so the check has to start
            // after them or it would report them as damaged.
            guardFrom_ = offset;
        }
    }
    unsigned char* data() { return storage_ ? storage_.get() + offset_ : nullptr; }
    // The count is not compared with size_ here; callers do that first. Returning early for zero
    // also avoids building a string from a null data().
    std::string Take(int32_t count) {
        if (count <= 0) return {};
        return std::string(reinterpret_cast<const char*>(data()), static_cast<size_t>(count));
    }
    bool GuardsIntact() const {
        // Without guards guardFrom_ keeps its largest value, the loop body does not run and the
        // answer is true.
        for (size_t k = guardFrom_; k < total_; ++k) {
            if ((k < offset_ || k >= offset_ + size_) && storage_[k] != kGuardByte) return false;
        }
        return true;
    }

private:
    size_t offset_;
    size_t size_;
    size_t total_;
    size_t guardFrom_ = ~size_t{0};
    std::unique_ptr<unsigned char[]> storage_;
};

}  // namespace

CodecRun CodecEncode(std::string_view bytes, int32_t p, std::string_view breakString, Placement placement,
                     const kvz::ProgressSink* sink) {
    // The casts to int32_t are unchecked, so inputs must stay below 2^31 bytes.
    const auto n = static_cast<int32_t>(bytes.size());
    const auto b = static_cast<int32_t>(breakString.size());
    const int64_t length = kvz::EncodedLength(n, p, b);
    // A negative length would turn into a huge size_t below. The codec is not called, and the
    // result is a default CodecRun: count 0, no output, guards intact.
    if (length < 0) return {};
    const PlacedCopy source(bytes, placement.sourceOffset);
    const PlacedCopy breakBytes(breakString, 0);
    PlacedDestination destination(static_cast<size_t>(length), placement.destinationOffset, placement.guard);
    CodecRun run;
    run.count = kvz::Base64EncodeBytes(source.data(), n, destination.data(), p, breakBytes.data(), b, sink);
    run.guardsIntact = destination.GuardsIntact();
    if (run.count > length) return run;  // reported by the caller's size check, never read
    run.output = destination.Take(run.count);
    return run;
}

CodecRun CodecDecode(std::string_view text, Placement placement, const kvz::ProgressSink* sink) {
    const auto n = static_cast<int32_t>(text.size());
    const int32_t capacity = kvz::DecodedCapacity(n);
    const PlacedCopy source(text, placement.sourceOffset);
    PlacedDestination destination(static_cast<size_t>(capacity < 0 ? 0 : capacity), placement.destinationOffset,
                                  placement.guard);
    CodecRun run;
    run.count = kvz::Base64DecodeText(source.data(), n, destination.data(), sink);
    run.guardsIntact = destination.GuardsIntact();
    // The run keeps the excessive count but no output, since copying that many bytes would read
    // past the destination.
    if (run.count > capacity) return run;
    run.output = destination.Take(run.count);
    return run;
}

namespace {

// The context must be the Observer pointer stored by the ObserverSink constructor, as the cast
// cannot check it.
reference::Observer& ObserverOf(void* context) { return *static_cast<reference::Observer*>(context); }

}  // namespace

// Keeps only pointers into the observer, which must outlive the sink. The has... flags are read
// once, here, so changing them later adds or removes no handler, whereas a change of yieldFlag is
// seen through the pointer.
ObserverSink::ObserverSink(reference::Observer& observer) {
    sink_.context = &observer;
    if (observer.hasStart) sink_.start = [](void* c) noexcept { ObserverOf(c).OnStart(); };
    if (observer.hasWorking) {
        sink_.working = [](void* c, double fraction) noexcept { return ObserverOf(c).OnWorking(fraction); };
    }
    if (observer.hasFinished) {
        sink_.finished = [](void* c, bool canceled) noexcept { ObserverOf(c).OnFinished(canceled); };
    }
    // The codec reads the flag as a byte; a bool holds 0 or 1 and may be read
    // through an unsigned char lvalue.
    sink_.yieldFlag = reinterpret_cast<const volatile unsigned char*>(&observer.yieldFlag);
    sink_.yieldToHost = [](void* c) noexcept { ObserverOf(c).OnYield(); };
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    // Draws int because the standard does not allow character types for uniform_int_distribution.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    return bytes;
}

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Bytes outside the alphabet other than "=".
constexpr std::string_view kGarbage = "\r\n\t -_.:;!?*~#$%&()[]{}<>@^`|\"'\\,";

// A quarter of the draws are bytes from 0x80 up, a quarter control bytes including NUL, and half
// come from kGarbage. None of the three can yield "=" or an alphabet character, so callers decide
// alone where "=" appears.
char RandomGarbageByte(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 3);
    switch (pick(rng)) {
        case 0:
            return static_cast<char>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
        case 1:
            return static_cast<char>(std::uniform_int_distribution<int>(0x00, 0x1F)(rng));
        default:
            return kGarbage[std::uniform_int_distribution<size_t>(0, kGarbage.size() - 1)(rng)];
    }
}

}  // namespace

std::string RandomGarbledText(std::mt19937& rng, size_t n, bool withPads) {
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<size_t> letter(0, kAlphabet.size() - 1);
    // Mostly alphabet characters, so that long runs of whole groups occur.
    const int garbageShare = std::uniform_int_distribution<int>(1, 30)(rng);
    std::string text(n, '\0');
    for (char& c : text) {
        // One roll decides each character. With a garbageShare of 10 and pads, 0 gives "=", 1 to 9
        // garbage and 10 to 99 a letter; without pads, 0 to 9 are all garbage.
        const int roll = percent(rng);
        if (withPads && roll == 0) {
            c = '=';
        } else if (roll < garbageShare) {
            c = RandomGarbageByte(rng);
        } else {
            c = kAlphabet[letter(rng)];
        }
    }
    return text;
}

std::string BreakIntoLines(std::string_view text, size_t lineLength, std::string_view lineBreak) {
    std::string out;
    // lineLength must not be 0, or start would never advance. Eight characters with lineLength 3
    // give lines of 3, 3 and 2, and an empty text gives no break at all.
    for (size_t start = 0; start < text.size(); start += lineLength) {
        out += text.substr(start, lineLength);
        out += lineBreak;
    }
    return out;
}

std::string RandomBreakString(std::mt19937& rng, size_t maxLength) {
    // maxLength must be at least 1, the lower bound of the distribution.
    std::string text(std::uniform_int_distribution<size_t>(1, maxLength)(rng), '\0');
    std::uniform_int_distribution<int> percent(0, 99);
    for (char& c : text) c = percent(rng) < 5 ? '=' : RandomGarbageByte(rng);
    return text;
}

}  // namespace codec_test
