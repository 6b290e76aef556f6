// kvzhost's pieces against one call: the fuzzer chooses a text (or bytes),
// the sizes of the pieces it is read in, the carry limit, the break
// position and break string; decoding and encoding piece by piece as
// kvzhost cuts the stream must give exactly the bytes of one codec call over
// the whole (a decode's, text by text where a "=" ends one and more follows).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "codec/base64.h"
#include "fuzz/fuzz_support.h"
#include "pieces.h"
#include "tests/tools/texts_reference.h"

namespace {

// One codec call over the whole, through the shared harness (exact-size
// buffers, so that an overrun is a finding of its own).
std::string Decode(std::string_view text) { return fuzz::CodecDecode(text).output; }

std::string Encode(std::string_view bytes, int32_t p, const std::string& breakBytes) {
    return fuzz::CodecEncode(bytes, p, breakBytes).output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const std::size_t carryLimit = provider.ConsumeIntegralInRange<std::size_t>(0, 16);
    const std::size_t smallest = provider.ConsumeIntegralInRange<std::size_t>(1, 8);
    const std::size_t largest = smallest + provider.ConsumeIntegralInRange<std::size_t>(0, 2048);
    const auto p = provider.ConsumeIntegralInRange<int32_t>(-1, 80);
    const std::string breakBytes = provider.ConsumeBytesAsString(provider.ConsumeIntegralInRange<std::size_t>(0, 3));
    std::vector<std::size_t> sizes;
    for (int i = provider.ConsumeIntegralInRange<int>(1, 8); i > 0; --i) {
        sizes.push_back(provider.ConsumeIntegralInRange<std::size_t>(smallest, largest));
    }
    const std::string text = provider.ConsumeRemainingBytesAsString();

    // Decoding: the text read in pieces of the chosen sizes, in turn.
    kvzhost::DecodeCutter cutter(carryLimit);
    std::string pieces;
    std::size_t at = 0;
    for (std::size_t turn = 0;; ++turn) {
        const std::size_t size = sizes[turn % sizes.size()];
        const std::size_t got = std::min(size, text.size() - at);
        const std::string read(text.substr(at, got));
        at += got;
        for (const kvzhost::DecodeCutter::Source& source : cutter.Cut(read, got < size)) {
            const std::string decoded = Decode(source.Joined());
            fuzz::Check(!source.DecodesToNothing() || decoded.empty(), "a source said to decode to nothing does not");
            pieces += decoded;
        }
        if (got < size) break;
    }
    fuzz::Check(pieces == texts_reference::DecodeTextByText(text, Decode),
                "decoding in pieces differs from one call a text");
    fuzz::Check(cutter.Scanned() == text.size(), "not every byte was cut");

    // Encoding the same bytes in pieces of whole lines.
    const bool breaking = p > 0 && !breakBytes.empty();
    const std::size_t piece = kvzhost::EncodePieceBytes(p, breaking, sizes.front());
    std::string encoded;
    for (std::size_t from = 0; from < text.size(); from += piece) {
        encoded += Encode(std::string_view(text).substr(from, piece), p, breakBytes);
    }
    fuzz::Check(encoded == Encode(text, p, breakBytes), "encoding in pieces differs from one call");
    return 0;
}
