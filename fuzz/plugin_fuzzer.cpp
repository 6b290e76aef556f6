// The built plug-in, driven through the stand-in host's entry points: a short
// program of global and class calls chosen by the fuzzer, with nil and empty
// strings, page-guarded strings, handlers present or absent, host booleans
// with stray high bits, Yield switched on and off from inside the handlers, a
// stop at a chosen checkpoint, a nested call from inside a turn of the host's
// loop, Close, and REALBuildString failing. Every result, every event record
// and every input's bytes are checked against the reference codec; after each
// input no string may be left alive and the host must have seen no problem.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.h"
#include "standin/standin.h"

namespace {

standin::Host& TheHost() {
    static std::unique_ptr<standin::Host> host = [] {
        std::string error;
        auto loaded = standin::Host::Load(KVZ_FUZZ_PLUGIN_PATH, &error);
        if (!loaded) fuzz::Fail("cannot load the plug-in:", error);
        return loaded;
    }();
    return *host;
}

// The run the handlers report to, and how they answer.
struct ActiveRun {
    reference::Observer* observer = nullptr;
    int32_t trueAnswer = 1;   // what Working returns for "stop": any non-zero low byte
    int32_t falseAnswer = 0;  // and for "go on": a zero low byte, maybe with high bits
};
ActiveRun* gRun = nullptr;

void OnStart(HostObject) { gRun->observer->OnStart(); }
int32_t OnWorking(HostObject, double fraction) {
    return gRun->observer->OnWorking(fraction) ? gRun->trueAnswer : gRun->falseAnswer;
}
void OnFinished(HostObject, int32_t canceled) {
    fuzz::Check(canceled == 0 || canceled == 1, "Finished got a value other than 0 or 1");
    gRun->observer->OnFinished(canceled != 0);
}

std::string Read(standin::Host& host, HostString s) { return host.ReadString(s).value_or(std::string()); }

// A result string: nil exactly when nothing was expected; otherwise the
// expected bytes, tagged with encoding 0. Released here.
void CheckResult(standin::Host& host, HostString result, const std::string& expected, const char* what) {
    if (expected.empty()) {
        fuzz::Check(result == nullptr, what, "should be nil");
        return;
    }
    fuzz::Check(result != nullptr, what, "should not be nil");
    fuzz::Check(Read(host, result) == expected, what, "bytes differ from the reference");
    fuzz::Check(host.StringEncoding(result) == std::optional<uint32_t>(0), what, "not tagged with encoding 0");
    host.ReleaseString(result);
}

class Program {
public:
    Program(const uint8_t* data, size_t size) : input_(data, size), host_(TheHost()) {}

    void Run() {
        const size_t liveBefore = host_.LiveStrings();
        host_.SetGuardedStrings(input_.ConsumeBool());
        for (int step = 0; step < 6 && input_.remaining_bytes() > 0; ++step) Step();
        for (HostObject object : objects_) host_.DestroyObject(object);
        host_.ResetFaults();
        host_.SetYieldCallback(nullptr);
        fuzz::Check(host_.LiveStrings() == liveBefore, "strings left alive");
        if (!host_.Problems().empty()) fuzz::Fail("the host saw a problem:", host_.Problems().front());
    }

private:
    // An input string: nil, empty or some bytes, repeated so that class runs
    // reach several checkpoints.
    struct Input {
        HostString handle = nullptr;
        std::string bytes;  // what the handle holds ("" for nil)
    };
    Input MakeInput(size_t maxTimes) {
        Input in;
        const auto kind = input_.ConsumeIntegralInRange<int>(0, 7);
        if (kind == 0) return in;  // nil
        const std::string piece = input_.ConsumeRandomLengthString(4096);
        in.bytes = fuzz::Repeated(piece, input_.ConsumeIntegralInRange<size_t>(1, maxTimes));
        in.handle = host_.MakeString(in.bytes);
        fuzz::Check(in.handle != nullptr, "the host could not make a string");
        return in;
    }
    void Done(const Input& in) {
        // Borrowed strings come back unchanged.
        fuzz::Check(Read(host_, in.handle) == in.bytes, "an input string was changed");
        host_.ReleaseString(in.handle);
    }

    HostObject Object() {
        if (objects_.empty() || input_.ConsumeIntegralInRange<int>(0, 3) == 0) {
            const auto bound = input_.ConsumeIntegral<uint8_t>();
            HostObject object = host_.NewObject(standin::ProgressHandlers(
                (bound & 1) ? nullptr : OnStart, (bound & 2) ? nullptr : OnWorking, (bound & 4) ? nullptr : OnFinished));
            fuzz::Check(object != nullptr, "the host could not make an object");
            objects_.push_back(object);
            bound_.push_back(bound);
        }
        return objects_[input_.ConsumeIntegralInRange<size_t>(0, objects_.size() - 1)];
    }
    uint8_t BoundOf(HostObject object) const {
        for (size_t k = 0; k < objects_.size(); ++k)
            if (objects_[k] == object) return bound_[k];
        return 0;
    }

    void Step() {
        const bool failBuild = input_.ConsumeIntegralInRange<int>(0, 15) == 0;
        if (failBuild) host_.FailBuildStrings(1);
        switch (input_.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: GlobalEncode(failBuild); break;
            case 1: GlobalDecode(failBuild); break;
            case 2: ClassRun(true, failBuild); break;
            case 3: ClassRun(false, failBuild); break;
            case 4: fuzz::Check(host_.CallClassClose(Object()), "Close was not callable"); break;
        }
        host_.ResetFaults();
    }

    int32_t BreakPosition() {
        return input_.ConsumeBool() ? input_.ConsumeIntegral<int32_t>() : input_.ConsumeIntegralInRange<int32_t>(-4, 100);
    }

    void GlobalEncode(bool failBuild) {
        const int32_t p = BreakPosition();
        const Input breakString = MakeInput(1);
        const Input s = MakeInput(4);
        const std::string expected = s.handle == nullptr ? std::string() : reference::Encode(s.bytes, p, breakString.bytes);
        HostString result = host_.CallGlobalEncode(s.handle, p, breakString.handle);
        CheckResult(host_, result, failBuild ? std::string() : expected, "EncodeBase64KVZ");
        Done(s);
        Done(breakString);
    }

    void GlobalDecode(bool failBuild) {
        const Input s = MakeInput(4);
        HostString result = host_.CallGlobalDecode(s.handle);
        CheckResult(host_, result, failBuild ? std::string() : reference::Decode(s.bytes), "DecodeBase64KVZ");
        Done(s);
    }

    void ClassRun(bool encode, bool failBuild) {
        HostObject object = Object();
        const uint8_t bound = BoundOf(object);
        const auto choices = input_.ConsumeIntegral<uint8_t>();
        // The object's handlers, and the yield settings from bits 0 to 2 of `choices`.
        fuzz::ObserverPlan plan = fuzz::ObserverPlan::FromChoices((bound & 7) | ((choices & 7) << 3));
        // A nested call would take the one REALBuildString failure meant for the outer call.
        const bool nest = (choices & 8) != 0 && !failBuild;
        plan.cancelAtWorkingCall = input_.ConsumeIntegralInRange<int>(-1, 6);
        ActiveRun run;
        run.trueAnswer = (choices & 16) != 0 ? 0x101 : ((choices & 32) != 0 ? 0xFF : 1);
        run.falseAnswer = (choices & 64) != 0 ? static_cast<int32_t>(0xFFFFFF00u) : 0;
        // Any non-zero byte is a true Yield.
        const intptr_t yieldTrue = (choices & 128) != 0 ? 0x80 : 1;

        const int32_t p = encode ? BreakPosition() : 0;
        const Input breakString = encode ? MakeInput(1) : Input{};
        const Input s = MakeInput(24);

        // The reference run, unless a nil input returns before any event.
        reference::Observer expected;
        plan.ApplyTo(expected);
        reference::ObservedResult want;
        if (s.handle != nullptr) {
            want = encode ? reference::EncodeObserved(s.bytes, p, breakString.bytes, expected)
                          : reference::DecodeObserved(s.bytes, expected);
        }

        // The plug-in run: the same handlers, with every change of the flag
        // made to the object's Yield as well.
        reference::Observer observed;
        plan.ApplyTo(observed);
        auto mirror = [this, object, yieldTrue](reference::Observer& o) {
            fuzz::Check(host_.SetProperty(object, "Yield", o.yieldFlag ? yieldTrue : 0), "Yield not settable");
        };
        if (auto working = observed.duringWorking)
            observed.duringWorking = [working, mirror](reference::Observer& o, int k) { working(o, k); mirror(o); };
        if (auto turn = observed.duringYield)
            observed.duringYield = [turn, mirror](reference::Observer& o) { turn(o); mirror(o); };
        mirror(observed);
        run.observer = &observed;

        bool nested = false;
        host_.SetYieldCallback([&] {
            gRun->observer->OnYield();
            if (nest && !nested) {
                nested = true;
                NestedDecode(object);
            }
        });
        ActiveRun* outer = gRun;
        gRun = &run;
        HostString result = encode ? host_.CallClassEncode(object, s.handle, p, breakString.handle)
                                   : host_.CallClassDecode(object, s.handle);
        gRun = outer;
        host_.SetYieldCallback(nullptr);

        fuzz::Check(observed.events() == expected.events(), encode ? "EncodeBase64 events" : "DecodeBase64 events",
                    "got: " + reference::ToString(observed.events()) +
                        "\nwant: " + reference::ToString(expected.events()));
        CheckResult(host_, result, failBuild || want.canceled ? std::string() : want.output,
                    encode ? "EncodeBase64" : "DecodeBase64");
        Done(s);
        if (encode) Done(breakString);
    }

    // From inside a turn of the host's loop: a decode on the same object,
    // which must run on its own and leave the outer run undisturbed.
    void NestedDecode(HostObject object) {
        const std::string text = "TmVzdGVkIGNhbGw=";
        reference::Observer expected;
        fuzz::ObserverPlan::FromChoices(BoundOf(object) & 7).ApplyTo(expected);
        expected.yieldFlag = host_.GetProperty(object, "Yield").value_or(0) != 0;
        reference::Observer observed = expected;
        const reference::ObservedResult want = reference::DecodeObserved(text, expected);

        ActiveRun run;
        run.observer = &observed;
        ActiveRun* outer = gRun;
        gRun = &run;
        HostString s = host_.MakeString(text);
        HostString result = host_.CallClassDecode(object, s);
        gRun = outer;
        fuzz::Check(observed.events() == expected.events(), "nested DecodeBase64 events");
        CheckResult(host_, result, want.output, "nested DecodeBase64");
        fuzz::Check(Read(host_, s) == text, "nested input changed");
        host_.ReleaseString(s);
    }

    FuzzedDataProvider input_;
    standin::Host& host_;
    std::vector<HostObject> objects_;
    std::vector<uint8_t> bound_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program(data, size).Run();
    return 0;
}
