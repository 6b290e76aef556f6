#include "host/global_methods.h"

#include <algorithm>
#include <limits>

#include "codec/base64.h"
#include "host/entry_points.h"
#include "host/host_interface.h"
#include "host/scratch.h"

namespace kvz::host {
namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
constexpr int64_t kDecodeSlack = 20;

}  // namespace

int64_t EncodeBufferSize(int32_t n, int32_t breakposition, int32_t b) noexcept {
    const int64_t traditional = EncodeScratchSize(n, b);
    const int64_t exact = EncodedLength(n, breakposition, b);
    if (traditional < 0 || exact < 0 || traditional > kMaxCount || exact > kMaxCount) return -1;
    return std::max(traditional, exact);
}

int64_t DecodeBufferSize(int32_t n) noexcept {
    if (n < 0) return -1;
    const int64_t size = int64_t{n} + kDecodeSlack;
    return size > kMaxCount ? -1 : size;
}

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
    const StringBytes breakBytes = ReadString(breakstring);
    if (!source.valid || !breakBytes.valid) return nullptr;
    const int64_t size = EncodeBufferSize(source.count, breakposition, breakBytes.count);
    if (size < 0) return nullptr;
    const ScratchBuffer scratch(static_cast<size_t>(size));
    if (!scratch) return nullptr;
    const int32_t count = Base64EncodeBytes(source.bytes, source.count, scratch.bytes(), breakposition,
                                            breakBytes.bytes, breakBytes.count, sink);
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
