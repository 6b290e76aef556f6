// Any bytes as Base64 text, decoded observed: the output, the result and the
// exact sequence of start, yield, working and finished calls must match the
// reference's, with handlers present or absent, yielding switched on and off
// from inside the handlers, and the run stopped at a fuzzer-chosen checkpoint;
// every kernel set alike.
//
// Input layout: one byte of handler choices, one byte for the checkpoint to
// stop at, one byte of repetitions (so that short inputs reach many
// checkpoints), then the text piece.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const auto choices = input.ConsumeIntegral<uint8_t>();
    fuzz::ObserverPlan plan = fuzz::ObserverPlan::FromChoices(choices);
    plan.cancelAtWorkingCall = input.ConsumeIntegralInRange<int>(-1, 20);
    const auto times = input.ConsumeIntegralInRange<size_t>(1, 40);
    const std::string text = fuzz::Repeated(input.ConsumeRemainingBytesAsString(), times);

    reference::Observer expected;
    plan.ApplyTo(expected);
    const reference::ObservedResult want = reference::DecodeObserved(text, expected);

    const fuzz::SetOutcome outcome = fuzz::OnEverySet([&] {
        reference::Observer observed;
        plan.ApplyTo(observed);
        const harness::ObserverSink sink(observed);
        harness::CodecRun run = fuzz::CodecDecode(text, sink.sink());
        return fuzz::SetOutcome{std::move(run), reference::ToString(observed.events())};
    });
    const harness::CodecRun& got = outcome.run;

    fuzz::Check(outcome.events == reference::ToString(expected.events()), "events differ from the reference",
                "got: " + outcome.events + "\nwant: " + reference::ToString(expected.events()));
    fuzz::Check(got.count == want.count, "result differs from the reference");
    if (!want.canceled) fuzz::Check(got.output == want.output, "decoded bytes differ from the reference");
    return 0;
}
