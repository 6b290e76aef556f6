// What the fuzzers share: a hard stop with a message for any finding, the
// codec run into buffers of exactly the documented size (so that
// AddressSanitizer sees any byte read or written beyond them), and a
// ProgressSink driven by a reference::Observer, so that one description of the
// handlers drives both the codec and the reference.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "codec/progress.h"
#include "tests/reference/reference_codec.h"

namespace fuzz {

// A finding: print what went wrong and abort, which libFuzzer reports as a
// crash and saves the input for.
[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "FINDING: %s %s\n", what, detail.c_str());
    std::abort();
}

inline void Check(bool ok, const char* what, const std::string& detail = {}) {
    if (!ok) Fail(what, detail);
}

// A copy of `bytes` in an allocation of exactly its size.
inline std::unique_ptr<unsigned char[]> ExactCopy(std::string_view bytes) {
    auto copy = std::make_unique<unsigned char[]>(bytes.size() + (bytes.empty() ? 1 : 0));
    if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// A ProgressSink whose handlers are those of `observer`: every call is
// recorded there and answered by its rules; the flag is the observer's.
class ObserverSink {
public:
    explicit ObserverSink(reference::Observer& observer) {
        sink_.context = &observer;
        sink_.start = observer.hasStart ? Start : nullptr;
        sink_.working = observer.hasWorking ? Working : nullptr;
        sink_.finished = observer.hasFinished ? Finished : nullptr;
        sink_.yieldFlag = reinterpret_cast<const volatile unsigned char*>(&observer.yieldFlag);
        sink_.yieldToHost = Yield;
    }
    const kvz::ProgressSink* get() const { return &sink_; }

private:
    static reference::Observer& Of(void* context) { return *static_cast<reference::Observer*>(context); }
    static void Start(void* context) noexcept { Of(context).OnStart(); }
    static bool Working(void* context, double fraction) noexcept { return Of(context).OnWorking(fraction); }
    static void Finished(void* context, bool canceled) noexcept { Of(context).OnFinished(canceled); }
    static void Yield(void* context) noexcept { Of(context).OnYield(); }
    kvz::ProgressSink sink_;
};

struct Run {
    std::string output;
    int32_t count = 0;
};

// kvz::Base64EncodeBytes into a destination of exactly EncodedLength bytes.
inline Run CodecEncode(std::string_view bytes, int32_t p, std::string_view breakString,
                       const kvz::ProgressSink* sink = nullptr) {
    const auto n = static_cast<int32_t>(bytes.size());
    const auto b = static_cast<int32_t>(breakString.size());
    const int64_t length = kvz::EncodedLength(n, p, b);
    Check(length >= 0, "EncodedLength refused a valid size");
    auto source = ExactCopy(bytes);
    auto breakBytes = ExactCopy(breakString);
    auto destination = std::make_unique<unsigned char[]>(static_cast<size_t>(length) + (length == 0 ? 1 : 0));
    const int32_t count = kvz::Base64EncodeBytes(source.get(), n, destination.get(), p, breakBytes.get(), b, sink);
    Check(count >= 0 && count <= length, "encoder count outside [0, EncodedLength]");
    return {std::string(reinterpret_cast<const char*>(destination.get()), static_cast<size_t>(count)), count};
}

// kvz::Base64DecodeText into a destination of exactly DecodedCapacity bytes.
inline Run CodecDecode(std::string_view text, const kvz::ProgressSink* sink = nullptr) {
    const auto n = static_cast<int32_t>(text.size());
    const int32_t capacity = kvz::DecodedCapacity(n);
    Check(capacity >= 0 && capacity <= n, "DecodedCapacity outside [0, n]");
    auto source = ExactCopy(text);
    auto destination = std::make_unique<unsigned char[]>(static_cast<size_t>(capacity) + (capacity == 0 ? 1 : 0));
    const int32_t count = kvz::Base64DecodeText(source.get(), n, destination.get(), sink);
    Check(count >= 0 && count <= capacity, "decoder count outside [0, DecodedCapacity]");
    return {std::string(reinterpret_cast<const char*>(destination.get()), static_cast<size_t>(count)), count};
}

// The observer settings a fuzzer chooses, applied to each of the two
// observers (reference run and codec run) alike.
struct ObserverPlan {
    bool hasStart = true;
    bool hasWorking = true;
    bool hasFinished = true;
    bool yieldAtStart = false;
    bool toggleYieldInWorking = false;  // every working call flips the flag
    bool clearYieldInYield = false;     // a turn of the loop switches yielding off
    int cancelAtWorkingCall = -1;

    void ApplyTo(reference::Observer& observer) const {
        observer.hasStart = hasStart;
        observer.hasWorking = hasWorking;
        observer.hasFinished = hasFinished;
        observer.yieldFlag = yieldAtStart;
        observer.cancelAtWorkingCall = cancelAtWorkingCall;
        if (toggleYieldInWorking) observer.duringWorking = [](reference::Observer& o, int) { o.yieldFlag = !o.yieldFlag; };
        if (clearYieldInYield) observer.duringYield = [](reference::Observer& o) { o.yieldFlag = false; };
    }
};

// The input repeated `times` times, but to no more than about `maxTotal`
// bytes: lets a short fuzzer input reach many checkpoints (one every 4096
// input bytes at most) without making every run slow.
inline std::string Repeated(std::string_view piece, size_t times, size_t maxTotal = 32 * 1024) {
    if (!piece.empty() && piece.size() * times > maxTotal) times = std::max<size_t>(1, maxTotal / piece.size());
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) out.append(piece);
    return out;
}

inline bool HasAlphabetByte(std::string_view bytes) {
    for (unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/')
            return true;
    }
    return false;
}

}  // namespace fuzz
