// Random bytes with random break settings: decoding the text gives the bytes
// back, and the codec writes what the reference writes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/codec_harness.h"
#include "tests/reference/reference_codec.h"
#include "same_bytes.h"

namespace {

// Each trial checks the encoder against the reference first, then feeds that text to both
// decoders. The fixed seed and the trace of trial and p let a failure be found again.
TEST(RoundTrip, RandomBytesWithRandomBreaks) {
    std::mt19937 rng(20240601);
    // The range takes in zero and negative positions as well as ordinary line lengths.
    std::uniform_int_distribution<int> positions(-3, 100);
    std::uniform_int_distribution<size_t> lengths(0, 2000);
    for (int trial = 0; trial < 400; ++trial) {
        const std::string bytes = harness::RandomBytes(rng, lengths(rng));
        const int32_t p = positions(rng);
        // Trials 0, 5, 10 and so on use an empty break string, so that case is met whatever the
        // generator gives.
        const std::string breakString = trial % 5 == 0 ? std::string() : harness::RandomBreakString(rng, 45);
        SCOPED_TRACE("trial " + std::to_string(trial) + " p=" + std::to_string(p));

        const harness::CodecRun encoded = harness::CodecEncode(bytes, p, breakString);
        // ASSERT ends the test here, since decoding a wrong text would only add misleading
        // failures.
        ASSERT_SAME_BYTES(reference::Encode(bytes, p, breakString), encoded.output);
        const harness::CodecRun decoded = harness::CodecDecode(encoded.output);
        EXPECT_SAME_BYTES(bytes, decoded.output);
        EXPECT_EQ(decoded.count, static_cast<int32_t>(bytes.size()));
        EXPECT_SAME_BYTES(bytes, reference::Decode(encoded.output));
    }
}

TEST(RoundTrip, EveryByteValue) {
    std::string bytes;
    // The counter is an int because an unsigned char would wrap before reaching 256 and never end
    // the loop.
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    for (int value = 255; value >= 0; --value) bytes += static_cast<char>(value);
    const std::string text = harness::CodecEncode(bytes, 76, "\r\n").output;
    EXPECT_EQ(text, reference::Encode(bytes, 76, "\r\n"));
    EXPECT_EQ(harness::CodecDecode(text).output, bytes);
}

}  // namespace
