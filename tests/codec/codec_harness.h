// Runs the real codec the way a careful caller does, for comparison with the
// reference: inputs copied into heap buffers that end exactly where the data
// ends (at a chosen offset from an allocation), outputs into buffers of
// exactly the documented size, so that AddressSanitizer catches any read or
// write beyond them. Also an adapter that lets a reference::Observer drive a
// kvz::ProgressSink, so one description of the handlers serves both codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/progress.h"
#include "tests/reference/reference_codec.h"

namespace codec_test {

struct CodecRun {
    std::string output;  // the first `count` bytes of the destination
    int32_t count = 0;
    bool guardsIntact = true;  // the guard bytes around the destination were left alone
};

// Where the input and output sit inside their allocations: at `sourceOffset`
// and `destinationOffset` bytes from the start, each allocation ending right
// after the data.
// With `guard` > 0 the destination has that many guard bytes on each side
// (its allocation then ends after them) and the run reports whether they
// were left alone.
struct Placement {
    size_t sourceOffset = 0;
    size_t destinationOffset = 0;
    size_t guard = 0;
};

// kvz::Base64EncodeBytes into a destination of exactly EncodedLength bytes.
CodecRun CodecEncode(std::string_view bytes, int32_t p, std::string_view breakString, Placement placement = {},
                     const kvz::ProgressSink* sink = nullptr);

// kvz::Base64DecodeText into a destination of exactly DecodedCapacity bytes.
CodecRun CodecDecode(std::string_view text, Placement placement = {}, const kvz::ProgressSink* sink = nullptr);

// A ProgressSink whose handlers are those of `observer`: each call is
// recorded there and answered by its rules; the yield flag is the
// observer's, read afresh at every checkpoint.
class ObserverSink {
public:
    explicit ObserverSink(reference::Observer& observer);
    ObserverSink(const ObserverSink&) = delete;
    ObserverSink& operator=(const ObserverSink&) = delete;

    const kvz::ProgressSink* sink() const { return &sink_; }

private:
    kvz::ProgressSink sink_;
};

// Random test data.
std::string RandomBytes(std::mt19937& rng, size_t n);
// Base64 text sprinkled with characters outside the alphabet: CR LF, spaces,
// punctuation, "-", "_", bytes 0x80-0xFF, NUL and, when `withPads`, "=" at
// random places.
std::string RandomGarbledText(std::mt19937& rng, size_t n, bool withPads);
// `text` cut into lines of lineLength characters, each followed by lineBreak
// (the last one too).
std::string BreakIntoLines(std::string_view text, size_t lineLength, std::string_view lineBreak);
// A break string of 1..maxLength characters outside the alphabet, possibly
// holding "=" (which only ever stands where a group begins).
std::string RandomBreakString(std::mt19937& rng, size_t maxLength);

}  // namespace codec_test
