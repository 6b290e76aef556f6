// Any bytes as Base64 text: the codec's plain decoder must give exactly the
// reference's bytes, within DecodedCapacity, on every kernel set alike, and
// the bytes must survive a round trip through the codec's encoder and
// decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const harness::CodecRun decoded = fuzz::OnEverySet([&] { return fuzz::Plain(fuzz::CodecDecode(text)); }).run;
    fuzz::Check(decoded.output == reference::Decode(text), "decode differs from the reference");

    const harness::CodecRun encoded =
        fuzz::OnEverySet([&] { return fuzz::Plain(fuzz::CodecEncode(decoded.output, 0, {})); }).run;
    fuzz::Check(encoded.output == reference::Encode(decoded.output, 0, {}), "encode differs from the reference");
    fuzz::Check(fuzz::CodecDecode(encoded.output).output == decoded.output, "round trip lost bytes");
    return 0;
}
