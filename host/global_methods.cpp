/*
 * Both frames keep one order: borrow the input bytes, compute the buffer size, take scratch
 * memory, let the codec fill it, then copy the output into a host string. The copy has to come
 * last but inside the frame, because the scratch buffer is freed on return. The exported global
 * functions pass a null sink, while callers with events to raise pass their own.
 */
#include "host/global_methods.h"

#include "codec/base64.h"
#include "host/entry_points.h"
#include "host/host_interface.h"
#include "host/scratch.h"

namespace kvz::host {

HostString BuildResultString(const unsigned char* bytes, int32_t count) noexcept {
    if (bytes == nullptr || count <= 0) return nullptr;
    HostString result = BuildString(bytes, count);
    if (result == nullptr) return nullptr;
    SetStringEncoding(result, kResultEncoding);
    return result;
}

HostString EncodeString(HostString s, int32_t breakposition, HostString breakstring,
                        const ProgressSink* sink) noexcept {
    if (s == nullptr) return nullptr;
    const StringBytes source = ReadString(s);
    // A nil breakstring reads as valid with a count of 0, so only a nil s ends the call early.
    const StringBytes breakBytes = ReadString(breakstring);
    if (!source.valid || !breakBytes.valid) return nullptr;
    const int64_t size = EncodeBufferSize(source.count, breakposition, breakBytes.count);
    // Tested before the cast, since -1 as a size_t would ask for the largest possible buffer.
    if (size < 0) return nullptr;
    const ScratchBuffer scratch(static_cast<size_t>(size));
    if (!scratch) return nullptr;
    const int32_t count = Base64EncodeBytes(source.bytes, source.count, scratch.bytes(), breakposition,
                                            breakBytes.bytes, breakBytes.count, sink);
    // A count of 0 or less gives nil, even if the sink was already called during the run.
    return count > 0 ? BuildResultString(scratch.bytes(), count) : nullptr;
}

HostString DecodeString(HostString s, const ProgressSink* sink) noexcept {
    if (s == nullptr) return nullptr;
    const StringBytes text = ReadString(s);
    if (!text.valid) return nullptr;
    const int64_t size = DecodeBufferSize(text.count);
    if (size < 0) return nullptr;
    const ScratchBuffer scratch(static_cast<size_t>(size));
    if (!scratch) return nullptr;
    const int32_t count = Base64DecodeText(text.bytes, text.count, scratch.bytes(), sink);
    return count > 0 ? BuildResultString(scratch.bytes(), count) : nullptr;
}

}  // namespace kvz::host

extern "C" HostString EncodeBase64KVZ(HostString s, int32_t breakposition, HostString breakstring) noexcept {
    return kvz::host::EncodeString(s, breakposition, breakstring, nullptr);
}

extern "C" HostString DecodeBase64KVZ(HostString s) noexcept { return kvz::host::DecodeString(s, nullptr); }
