// Runs the real codec the way a careful caller does, for comparison with the
// reference: inputs copied into heap buffers that end exactly where the data
// ends (at a chosen offset from an allocation), outputs into buffers of
// exactly the documented size, so that AddressSanitizer catches any read or
// write beyond them, and optionally guard bytes around the destination that
// show a stray write without AddressSanitizer. No buffer is null, not even an empty one (null buffers
// are bad arguments, tested on their own). Also an adapter that lets a reference::Observer drive a
// kvz::ProgressSink, so one description of the handlers serves both codecs.
// Shared by the test suites and the fuzzers; nothing here depends on a test
// framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/progress.h"
#include "tests/reference/reference_codec.h"
#include "tests/support/test_data.h"

namespace harness {

struct CodecRun {
    std::string output;  // the first `count` bytes of the destination
    int32_t count = 0;
    // The size the destination was given: EncodedLength or DecodedCapacity as
    // the codec reported it. Negative when it refused the arguments (encoding
    // then does not run).
    int64_t destinationSize = -1;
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

}  // namespace harness
