/*
 * Passes each piece of a stream to the plug-in as a host string and hands the answer back as one
 * the caller owns. Prepare has to come first: it makes the break string and, when there is an
 * observer, the object. Call goes by whether that object exists to choose between the class
 * methods and the global ones. Run and RunArea both end in RunSource, which clears the event
 * flags, makes the call and judges what came back. The event handlers set those flags through a
 * pointer to the codec's own member.
 */
#include "plugin_codec.h"

#include <cstring>

#include "abi/host_abi.h"
#include "abi/registered_declarations.h"

namespace kvzhost {
namespace {

constexpr const char* kClassName = KVZ_CLASS_NAME;
constexpr const char* kClassEncode = KVZ_CLASS_ENCODE_NAME;
constexpr const char* kClassDecode = KVZ_CLASS_DECODE_NAME;
constexpr const char* kGlobalEncode = KVZ_GLOBAL_ENCODE_NAME;
constexpr const char* kGlobalDecode = KVZ_GLOBAL_DECODE_NAME;
constexpr const char* kYieldProperty = KVZ_YIELD_PROPERTY_NAME;

// A handler is given only the object, so the codec's state is found through the current host and
// the object's user data. On null the handlers ignore the event.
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
        // 0 lets the run go on, so an observer that throws does not stop it.
        return 0;
    }
}

void OnFinished(HostObject object, int32_t wascanceled) noexcept {
    if (PluginCodec::Observed* run = RunOf(object)) {
        run->finished = true;
        run->canceled = wascanceled != 0;
    }
}

}  // namespace

PluginCodec::PluginCodec(standin::Host& host, CodecJob job) : host_(host), job_(std::move(job)) {
    // Taken from job_, since the parameter has been moved from by now.
    observed_.observer = job_.observer;
}

PluginCodec::~PluginCodec() {
    for (const InputArea& area : areas_) host_.ReleaseString(area.string);
    if (object_ != nullptr) {
        // The callback holds a bare pointer to the observer, and the host outlives this codec, so
        // it must not stay set.
        host_.SetYieldCallback({});
        host_.DestroyObject(object_);
    }
    if (breakString_ != nullptr) host_.ReleaseString(breakString_);
}

std::string_view HostText::Bytes() const noexcept {
    if (string_ == nullptr || string_->data == nullptr || string_->length <= 0) return {};
    // The text starts at data[1]: a length of 3 covers data[1] to data[3].
    return {reinterpret_cast<const char*>(string_->data + 1), static_cast<std::size_t>(string_->length)};
}

void HostText::Release() noexcept {
    if (string_ != nullptr) host_->ReleaseString(string_);
    string_ = nullptr;
}

Outcome PluginCodec::Prepare() {
    // The host's empty string is nil; so is an empty break string.
    if (!job_.breakBytes.empty()) {
        breakString_ = host_.MakeString(job_.breakBytes);
        if (breakString_ == nullptr) return Outcome::Failed("out of memory");
    }
    // Without an observer object_ stays null, and job_.yield has no effect.
    if (job_.observer == nullptr) return Outcome::Done();
    // One object for the whole stream, its Working and Finished events bound.
    object_ = host_.NewObject(standin::ProgressHandlers(nullptr, OnWorking, OnFinished), kClassName);
    if (object_ == nullptr) return Outcome::Failed(std::string("cannot create an object of ") + kClassName);
    host_.SetUserData(object_, &observed_);
    std::string error;
    if (job_.yield && !host_.SetProperty(object_, kYieldProperty, 1, &error)) {
        return Outcome::Failed("cannot set Yield: " + error);
    }
    host_.SetYieldCallback([observer = job_.observer] { observer->Yielded(); });
    return Outcome::Done();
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

Outcome PluginCodec::MakeInputAreas(std::size_t count, std::size_t size) {
    areas_.reserve(count);
    // Counts the areas already there: with 2 present, a count of 3 adds one, and the older two
    // keep their size. After a failure the areas made so far stay in areas_ for the destructor to
    // release.
    while (areas_.size() < count) {
        InputArea area;
        unsigned char* text = nullptr;
        area.string = host_.MakeWritableString(size, &text);
        if (area.string == nullptr) return Outcome::Failed("out of memory");
        area.text = reinterpret_cast<char*>(text);
        area.size = size;
        areas_.push_back(area);
    }
    return Outcome::Done();
}

Outcome PluginCodec::RunArea(const InputArea& area, HostText& result) {
    return RunSource(area.string, result);
}

Outcome PluginCodec::Run(std::string_view lead, std::string_view body, HostText& result) {
    // An empty piece never reaches the plug-in: it succeeds with an empty result.
    if (lead.empty() && body.empty()) return RunSource(nullptr, result);
    unsigned char* text = nullptr;
    HostString source = host_.MakeWritableString(lead.size() + body.size(), &text);
    if (source == nullptr) return Outcome::Failed("out of memory");
    if (!lead.empty()) std::memcpy(text, lead.data(), lead.size());
    // With a lead of 2 bytes and a body of 4, the string has 6 and the body starts at offset 2.
    if (!body.empty()) std::memcpy(text + lead.size(), body.data(), body.size());
    const Outcome outcome = RunSource(source, result);
    host_.ReleaseString(source);
    return outcome;
}

Outcome PluginCodec::RunSource(HostString source, HostText& result) {
    result.Release();
    if (source == nullptr) return Outcome::Done();
    // The object serves many pieces, so flags left from an earlier one could make a missing result
    // look like a cancel.
    observed_.finished = false;
    observed_.canceled = false;
    const HostString returned = Call(source);
    if (!host_.Problems().empty()) {
        if (returned != nullptr) host_.ReleaseString(returned);
        return Outcome::Failed("the plug-in misbehaved: " + host_.Problems().front());
    }
    // The order matters: length is read only once the host has confirmed the string as its own.
    if (returned != nullptr && (!host_.IsLiveString(returned) || returned->length < 0)) {
        host_.ReleaseString(returned);
        return Outcome::Failed("the plug-in returned a string the host did not make");
    }
    // A cancel counts only when no string came back; a returned string is kept as the result even
    // if the canceled flag is set.
    if (returned == nullptr && observed_.finished && observed_.canceled) return Outcome::Cancelled();
    // An absent result is the host's empty string, which nothing that is run
    // here decodes or encodes to (see Run).
    if (returned == nullptr) {
        return Outcome::Failed("the plug-in returned no result (out of memory?)");
    }
    result = HostText(host_, returned);
    return Outcome::Done();
}

}  // namespace kvzhost
