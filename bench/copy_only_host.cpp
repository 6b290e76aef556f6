#include "bench/copy_only_host.h"

#include <cstring>
#include <vector>

namespace kvz::bench {
namespace {

// The host's entry points are plain C functions without a context, so the
// one buffer and record live here. The buffer grows in the first call of
// each size (a check that runs before anything is timed) and is reused.
struct CopyOnlyStrings {
    std::vector<unsigned char> text;
    HostStringRecord record{};
};

CopyOnlyStrings& Strings() noexcept {
    static CopyOnlyStrings strings;
    return strings;
}

HostString CopyOnlyBuildString(const char* bytes, int32_t count) noexcept {
    if (bytes == nullptr || count < 0) return nullptr;
    CopyOnlyStrings& s = Strings();
    const size_t size = static_cast<size_t>(count) + 2;  // the prefix byte and a terminator
    if (s.text.size() < size) {
        try {
            s.text.resize(size);
        } catch (...) {
            return nullptr;
        }
    }
    s.text[0] = standin::kStringPrefixByte;
    std::memcpy(s.text.data() + 1, bytes, static_cast<size_t>(count));
    s.text[size - 1] = 0;
    s.record = {1, count, s.text.data()};
    return &s.record;
}

void CopyOnlySetStringEncoding(HostString, uint32_t) noexcept {}

}  // namespace

void UseCopyOnlyStrings(standin::Host& host) {
    // Of the entry points' own types, so that a change of the ABI's shows here.
    const REALBuildStringFunction build = &CopyOnlyBuildString;
    const REALSetStringEncodingFunction setEncoding = &CopyOnlySetStringEncoding;
    host.AddEntryPoint("REALBuildString", reinterpret_cast<void*>(build));
    host.AddEntryPoint("REALSetStringEncoding", reinterpret_cast<void*>(setEncoding));
}

bool IsCopyOnlyString(HostString s) noexcept { return s == &Strings().record; }

}  // namespace kvz::bench
