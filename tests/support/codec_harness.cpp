#include "tests/support/codec_harness.h"

#include <cstring>
#include <memory>

#include "codec/base64.h"

namespace harness {
namespace {

// `data` copied into a heap allocation of exactly offset + data.size() bytes,
// at offset. Like a careful caller's buffers it is never null, even when it
// is empty: a zero-size allocation still catches any access.
class PlacedCopy {
public:
    PlacedCopy(std::string_view data, size_t offset)
        : offset_(offset), storage_(std::make_unique<unsigned char[]>(offset + data.size())) {
        if (!data.empty()) std::memcpy(storage_.get() + offset, data.data(), data.size());
    }
    const unsigned char* data() const { return storage_.get() + offset_; }

private:
    size_t offset_;
    std::unique_ptr<unsigned char[]> storage_;
};

// A zero-filled destination of exactly offset + size bytes, never null, or
// with `guard` bytes of kGuardByte on each side of the data.
constexpr unsigned char kGuardByte = 0xA5;

class PlacedDestination {
public:
    PlacedDestination(size_t size, size_t offset, size_t guard)
        : guardFrom_(offset),
          offset_(offset + guard),
          size_(size),
          total_(offset + size + 2 * guard),
          storage_(std::make_unique<unsigned char[]>(total_)) {
        std::memset(storage_.get() + guardFrom_, kGuardByte, guard);
        std::memset(storage_.get() + offset_ + size_, kGuardByte, guard);
    }
    unsigned char* data() { return storage_.get() + offset_; }
    std::string Take(int32_t count) {
        if (count <= 0) return {};
        return std::string(reinterpret_cast<const char*>(data()), static_cast<size_t>(count));
    }
    bool GuardsIntact() const {
        for (size_t k = guardFrom_; k < total_; ++k) {
            if ((k < offset_ || k >= offset_ + size_) && storage_[k] != kGuardByte) return false;
        }
        return true;
    }

private:
    size_t guardFrom_;
    size_t offset_;
    size_t size_;
    size_t total_;
    std::unique_ptr<unsigned char[]> storage_;
};

reference::Observer& ObserverOf(void* context) { return *static_cast<reference::Observer*>(context); }

}  // namespace

CodecRun CodecEncode(std::string_view bytes, int32_t p, std::string_view breakString, Placement placement,
                     const kvz::ProgressSink* sink) {
    const auto n = static_cast<int32_t>(bytes.size());
    const auto b = static_cast<int32_t>(breakString.size());
    CodecRun run;
    run.destinationSize = kvz::EncodedLength(n, p, b);
    if (run.destinationSize < 0) return run;
    const PlacedCopy source(bytes, placement.sourceOffset);
    const PlacedCopy breakBytes(breakString, 0);
    PlacedDestination destination(static_cast<size_t>(run.destinationSize), placement.destinationOffset,
                                  placement.guard);
    run.count = kvz::Base64EncodeBytes(source.data(), n, destination.data(), p, breakBytes.data(), b, sink);
    run.guardsIntact = destination.GuardsIntact();
    if (run.count > run.destinationSize) return run;  // reported by the caller's size check, never read
    run.output = destination.Take(run.count);
    return run;
}

CodecRun CodecDecode(std::string_view text, Placement placement, const kvz::ProgressSink* sink) {
    const auto n = static_cast<int32_t>(text.size());
    CodecRun run;
    run.destinationSize = kvz::DecodedCapacity(n);
    const PlacedCopy source(text, placement.sourceOffset);
    PlacedDestination destination(static_cast<size_t>(run.destinationSize < 0 ? 0 : run.destinationSize),
                                  placement.destinationOffset, placement.guard);
    run.count = kvz::Base64DecodeText(source.data(), n, destination.data(), sink);
    run.guardsIntact = destination.GuardsIntact();
    if (run.count > run.destinationSize) return run;
    run.output = destination.Take(run.count);
    return run;
}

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

}  // namespace harness
