#include "codec_run.h"

#include <cstring>
#include <utility>

#include "expected_interface.h"

namespace kvzhost {
namespace {

// What the event handlers of one observed run share; found from the object
// through the host's per-object user data.
struct ObservedRun {
    RunObserver* observer = nullptr;
    bool finished = false;
    bool canceled = false;
};

ObservedRun* RunOf(HostObject object) noexcept {
    standin::Host* host = standin::Host::Current();
    return host ? static_cast<ObservedRun*>(host->UserData(object)) : nullptr;
}

// The handlers are called from inside the plug-in: nothing may escape them.
void OnStart(HostObject object) noexcept {
    try {
        if (ObservedRun* run = RunOf(object)) run->observer->Started();
    } catch (...) {
    }
}

int32_t OnWorking(HostObject object, double fraction) noexcept {
    try {
        ObservedRun* run = RunOf(object);
        return run && run->observer->Working(fraction) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void OnFinished(HostObject object, int32_t wascanceled) noexcept {
    ObservedRun* run = RunOf(object);
    if (run == nullptr) return;
    run->finished = true;
    run->canceled = wascanceled != 0;
    try {
        run->observer->Finished(run->canceled);
    } catch (...) {
    }
}

// Decoding yields no bytes exactly when the text holds fewer than two
// alphabet characters; only then is an absent result a real empty output.
bool DecodesToNothing(std::string_view text) noexcept {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int found = 0;
    for (const char c : text) {
        if (c != '\0' && std::strchr(kAlphabet, c) != nullptr && ++found == 2) return false;
    }
    return true;
}

HostString CallPlain(standin::Host& host, const CodecJob& job, HostString source, HostString breakString) {
    return job.direction == Direction::Encode
               ? host.CallGlobalEncode(source, job.breakPosition, breakString, kGlobalEncode)
               : host.CallGlobalDecode(source, kGlobalDecode);
}

// The observed run: a fresh object with the three events bound, Yield set
// as asked, the host's loop turns forwarded to the observer.
HostString CallObserved(standin::Host& host, const CodecJob& job, HostString source, HostString breakString,
                        ObservedRun& run, std::string* error) {
    HostObject object =
        host.NewObject(standin::ProgressHandlers(OnStart, OnWorking, OnFinished), kClassName);
    if (object == nullptr) {
        *error = std::string("cannot create an object of ") + kClassName;
        return nullptr;
    }
    host.SetUserData(object, &run);
    if (job.yield && !host.SetProperty(object, kYieldProperty, 1, error)) {
        *error = "cannot set Yield: " + *error;
        host.DestroyObject(object);
        return nullptr;
    }
    host.SetYieldCallback([observer = job.observer] { observer->Yielded(); });
    HostString result = job.direction == Direction::Encode
                            ? host.CallClassEncode(object, source, job.breakPosition, breakString, kClassEncode)
                            : host.CallClassDecode(object, source, kClassDecode);
    host.SetYieldCallback({});
    host.DestroyObject(object);
    return result;
}

}  // namespace

CodecResult::CodecResult(standin::Host& host, RunOutcome outcome, HostString result, std::string error)
    : host_(&host), outcome_(outcome), result_(result), error_(std::move(error)) {}

CodecResult::CodecResult(CodecResult&& other) noexcept
    : host_(other.host_), outcome_(other.outcome_), result_(std::exchange(other.result_, nullptr)),
      error_(std::move(other.error_)) {}

CodecResult::~CodecResult() {
    if (result_ != nullptr) host_->ReleaseString(result_);
}

std::string_view CodecResult::Bytes() const noexcept {
    if (result_ == nullptr || result_->data == nullptr || result_->length <= 0) return {};
    return {reinterpret_cast<const char*>(result_->data + 1), static_cast<std::size_t>(result_->length)};
}

CodecResult RunCodec(standin::Host& host, const CodecJob& job, std::string&& input) {
    const bool emptyInput = input.empty();
    const bool nothingToDecode = job.direction == Direction::Decode && DecodesToNothing(input);
    // The host's empty string is nil; so is an empty break string.
    HostString source = emptyInput ? nullptr : host.MakeString(input);
    if (!emptyInput && source == nullptr) {
        return CodecResult(host, RunOutcome::Failed, nullptr, "out of memory for the input string");
    }
    std::string().swap(input);
    HostString breakString = job.breakBytes.empty() ? nullptr : host.MakeString(job.breakBytes);
    if (!job.breakBytes.empty() && breakString == nullptr) {
        host.ReleaseString(source);
        return CodecResult(host, RunOutcome::Failed, nullptr, "out of memory for the break string");
    }

    ObservedRun run;
    run.observer = job.observer;
    std::string error;
    HostString result = job.observer ? CallObserved(host, job, source, breakString, run, &error)
                                     : CallPlain(host, job, source, breakString);
    host.ReleaseStrings({source, breakString});

    const auto failed = [&](std::string message) {
        if (result != nullptr) host.ReleaseString(result);
        return CodecResult(host, RunOutcome::Failed, nullptr, std::move(message));
    };
    if (!error.empty()) return failed(error);
    if (!host.Problems().empty()) {
        return failed("the plug-in misbehaved: " + host.Problems().front());
    }
    if (result != nullptr && (!host.IsLiveString(result) || result->length < 0)) {
        return failed("the plug-in returned a string the host did not make");
    }
    if (result == nullptr && run.finished && run.canceled) {
        return CodecResult(host, RunOutcome::Canceled, nullptr, {});
    }
    // An absent result is the host's empty string: right for an empty input
    // and for text without Base64 in it, a failure otherwise.
    if (result == nullptr && !emptyInput && !nothingToDecode) {
        return failed("the plug-in returned no result (out of memory?)");
    }
    return CodecResult(host, RunOutcome::Done, result, {});
}

}  // namespace kvzhost
