/*
 * Sends each piece of an encode or decode through the loaded plug-in and wraps what comes back in
 * a CodecResult. Prepare must succeed before the first Run, and whether it made an object decides
 * which entry points Call uses. During a call the plug-in reports to OnWorking and OnFinished,
 * which find the codec's Observed record through the object's user data; Run reads the flags left
 * there once the call returns.
 */
#include "codec_run.h"

#include <utility>

#include "chunking.h"
#include "expected_interface.h"

namespace kvzhost {
namespace {

// A handler receives no codec, just the object, so the record comes from the current host. The
// cast relies on Prepare having stored an Observed pointer as user data.
PluginCodec::Observed* RunOf(HostObject object) noexcept {
    standin::Host* host = standin::Host::Current();
    return host ? static_cast<PluginCodec::Observed*>(host->UserData(object)) : nullptr;
}

// The handlers are called from inside the plug-in: nothing may escape them.
int32_t OnWorking(HostObject object, double fraction) noexcept {
    try {
        PluginCodec::Observed* run = RunOf(object);
        return run && run->observer->Working(fraction) ? 1 : 0;
    } catch (...) {
        // An observer that throws counts as one that did not ask to stop.
        return 0;
    }
}

void OnFinished(HostObject object, int32_t wascanceled) noexcept {
    if (PluginCodec::Observed* run = RunOf(object)) {
        run->finished = true;
        run->canceled = wascanceled != 0;
    }
}

// Decoding yields no bytes exactly when the text holds fewer than two
// alphabet characters; only then is an absent result a real empty output.
bool DecodesToNothing(std::string_view text) noexcept {
    int found = 0;
    for (const char c : text) {
        // An alphabet character carries 6 bits: one cannot fill a byte, two give 12 bits and so
        // the first byte.
        if (ClassOf(static_cast<unsigned char>(c)) == TextByte::Alphabet && ++found == 2) return false;
    }
    return true;
}

}  // namespace

CodecResult::CodecResult(standin::Host& host, RunOutcome outcome, HostString result, std::string error)
    : host_(&host), outcome_(outcome), result_(result), error_(std::move(error)) {}

// The source is left with null, so that one destructor alone releases the string.
CodecResult::CodecResult(CodecResult&& other) noexcept
    : host_(other.host_), outcome_(other.outcome_), result_(std::exchange(other.result_, nullptr)),
      error_(std::move(other.error_)) {}

CodecResult::~CodecResult() {
    if (result_ != nullptr) host_->ReleaseString(result_);
}

std::string_view CodecResult::Bytes() const noexcept {
    if (result_ == nullptr || result_->data == nullptr || result_->length <= 0) return {};
    // The text starts one byte past data. The view must not be used after this CodecResult is
    // gone.
    return {reinterpret_cast<const char*>(result_->data + 1), static_cast<std::size_t>(result_->length)};
}

PluginCodec::PluginCodec(standin::Host& host, CodecJob job) : host_(host), job_(std::move(job)) {
    observed_.observer = job_.observer;
}

PluginCodec::~PluginCodec() {
    if (object_ != nullptr) {
        // The callback holds the observer's raw pointer, so it is cleared here. observed_ outlives
        // the object, since members are destroyed after this body.
        host_.SetYieldCallback({});
        host_.DestroyObject(object_);
    }
    if (breakString_ != nullptr) host_.ReleaseString(breakString_);
}

bool PluginCodec::Prepare(std::string* error) {
    // The host's empty string is nil; so is an empty break string.
    if (!job_.breakBytes.empty()) {
        breakString_ = host_.MakeString(job_.breakBytes);
        if (breakString_ == nullptr) {
            *error = "out of memory for the break string";
            return false;
        }
    }
    if (job_.observer == nullptr) return true;
    // One object for the whole stream, its Working and Finished events bound.
    object_ = host_.NewObject(standin::ProgressHandlers(nullptr, OnWorking, OnFinished), kClassName);
    if (object_ == nullptr) {
        *error = std::string("cannot create an object of ") + kClassName;
        return false;
    }
    // The host keeps this address, which stays valid because a codec can be neither copied nor
    // moved.
    host_.SetUserData(object_, &observed_);
    if (job_.yield && !host_.SetProperty(object_, kYieldProperty, 1, error)) {
        *error = "cannot set Yield: " + *error;
        return false;
    }
    host_.SetYieldCallback([observer = job_.observer] { observer->Yielded(); });
    return true;
}

HostString PluginCodec::Call(HostString source) {
    if (object_ == nullptr) {
        return job_.direction == Direction::Encode
                   ? host_.CallGlobalEncode(source, job_.breakPosition, breakString_, kGlobalEncode)
                   : host_.CallGlobalDecode(source, kGlobalDecode);
    }
    return job_.direction == Direction::Encode
               ? host_.CallClassEncode(object_, source, job_.breakPosition, breakString_, kClassEncode)
               : host_.CallClassDecode(object_, source, kClassDecode);
}

CodecResult PluginCodec::Run(std::string_view piece) {
    // An empty piece skips the plug-in: its host string would be null, which the check below takes
    // for lack of memory.
    if (piece.empty()) return CodecResult(host_, RunOutcome::Done, nullptr, {});
    HostString source = host_.MakeString(piece);
    if (source == nullptr) return CodecResult(host_, RunOutcome::Failed, nullptr, "out of memory for the input string");
    // The record serves the whole stream, so flags from the previous piece must not decide this
    // one's outcome.
    observed_.finished = false;
    observed_.canceled = false;
    HostString result = Call(source);
    host_.ReleaseString(source);

    const auto failed = [&](std::string message) {
        if (result != nullptr) host_.ReleaseString(result);
        return CodecResult(host_, RunOutcome::Failed, nullptr, std::move(message));
    };
    if (!host_.Problems().empty()) return failed("the plug-in misbehaved: " + host_.Problems().front());
    if (result != nullptr && (!host_.IsLiveString(result) || result->length < 0)) {
        return failed("the plug-in returned a string the host did not make");
    }
    // This comes before the check for a missing result, which would report a canceled encode as a
    // failure. If a result came back despite the cancel, the piece counts as Done.
    if (result == nullptr && observed_.finished && observed_.canceled) {
        return CodecResult(host_, RunOutcome::Canceled, nullptr, {});
    }
    // An absent result is the host's empty string: right for text without
    // Base64 in it, a failure otherwise.
    if (result == nullptr && (job_.direction == Direction::Encode || !DecodesToNothing(piece))) {
        return failed("the plug-in returned no result (out of memory?)");
    }
    return CodecResult(host_, RunOutcome::Done, result, {});
}

}  // namespace kvzhost
