// Any bytes encoded with any break position and break string, plain or
// observed (handlers, yielding and a stop at a fuzzer-chosen checkpoint): the
// text, its length (EncodedLength exactly) and the events must match the
// reference's, on every kernel set alike, and the codec's decoder must give
// the bytes back whenever the break string holds no alphabet character.
//
// Input layout: a mode byte (break position from a small range or any 32-bit
// value; observed or plain; handler choices), the break position, the break
// string (up to 40 bytes), the checkpoint to stop at, repetitions, then the
// bytes to encode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <fuzzer/FuzzedDataProvider.h>

#include "codec/sizes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const auto mode = input.ConsumeIntegral<uint16_t>();
    const int32_t p = (mode & 1) != 0 ? input.ConsumeIntegral<int32_t>() : input.ConsumeIntegralInRange<int32_t>(-8, 120);
    const std::string breakString = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 40));
    const bool observedRun = (mode & 2) != 0;
    fuzz::ObserverPlan plan = fuzz::ObserverPlan::FromChoices(mode >> 2);  // bits 2 to 7
    plan.cancelAtWorkingCall = input.ConsumeIntegralInRange<int>(-1, 12);
    const auto times = input.ConsumeIntegralInRange<size_t>(1, observedRun ? 64 : 4);
    const std::string bytes = fuzz::Repeated(input.ConsumeRemainingBytesAsString(), times, 48 * 1024);

    const auto n = static_cast<int32_t>(bytes.size());
    const int64_t length = kvz::EncodedLength(n, p, static_cast<int32_t>(breakString.size()));

    harness::CodecRun got;
    bool canceled = false;
    if (observedRun) {
        reference::Observer expected;
        plan.ApplyTo(expected);
        const reference::ObservedResult want = reference::EncodeObserved(bytes, p, breakString, expected);
        const fuzz::SetOutcome outcome = fuzz::OnEverySet([&] {
            reference::Observer observed;
            plan.ApplyTo(observed);
            const harness::ObserverSink sink(observed);
            harness::CodecRun run = fuzz::CodecEncode(bytes, p, breakString, sink.sink());
            return fuzz::SetOutcome{std::move(run), reference::ToString(observed.events())};
        });
        got = outcome.run;
        fuzz::Check(outcome.events == reference::ToString(expected.events()), "events differ from the reference",
                    "got: " + outcome.events + "\nwant: " + reference::ToString(expected.events()));
        fuzz::Check(got.count == want.count, "result differs from the reference");
        canceled = want.canceled;
        if (!canceled) fuzz::Check(got.output == want.output, "text differs from the reference");
    } else {
        got = fuzz::OnEverySet([&] { return fuzz::Plain(fuzz::CodecEncode(bytes, p, breakString)); }).run;
        fuzz::Check(got.output == reference::Encode(bytes, p, breakString), "text differs from the reference");
    }
    if (canceled) return 0;

    fuzz::Check(got.count == length, "count differs from EncodedLength");
    if (!harness::HasAlphabetByte(breakString) || p <= 0)
        fuzz::Check(fuzz::OnEverySet([&] { return fuzz::Plain(fuzz::CodecDecode(got.output)); }).run.output == bytes,
                    "round trip lost bytes");
    return 0;
}
