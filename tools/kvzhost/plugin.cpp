/*
 * Finds the plug-in library, loads it into a host, checks what it registered, and runs encodes or
 * decodes through it. A location from LocatePlugin goes to LoadCheckedPlugin, which keeps the host
 * only when neither the host's own checks nor InterfaceDifferences object. A PluginCodec then
 * borrows that host: Prepare comes first, then runs one at a time, because they share the
 * observed_ record. During a call OnWorking and OnFinished reach that record through the object's
 * user data, and RunSource reads it afterwards to tell a cancelled run from a failed one.
 */
#include "plugin.h"

#include <cstddef>
#include <cstring>
#include <optional>

#include "abi/host_abi.h"
#include "abi/registered_declarations.h"
#include "platform.h"

#ifndef KVZHOST_PLUGIN_FILE_NAME
#error "the build passes KVZHOST_PLUGIN_FILE_NAME, the plug-in library's file name"
#endif

namespace kvzhost {
namespace {

constexpr const char* kClassEncode = KVZ_CLASS_ENCODE_NAME;
constexpr const char* kClassDecode = KVZ_CLASS_DECODE_NAME;
constexpr const char* kGlobalEncode = KVZ_GLOBAL_ENCODE_NAME;
constexpr const char* kGlobalDecode = KVZ_GLOBAL_DECODE_NAME;
constexpr const char* kYieldProperty = KVZ_YIELD_PROPERTY_NAME;

// Order counts as well as text: Differences::Declarations compares entry by entry and takes the
// expected number, 3 here, from the array's size.
constexpr const char* kClassMethods[] = {
    KVZ_CLASS_ENCODE_DECLARATION,
    KVZ_CLASS_DECODE_DECLARATION,
    KVZ_CLASS_CLOSE_DECLARATION,
};
constexpr const char* kClassEvents[] = {
    KVZ_EVENT_START_DECLARATION,
    KVZ_EVENT_WORKING_DECLARATION,
    KVZ_EVENT_FINISHED_DECLARATION,
};
constexpr const char* kGlobalMethods[] = {
    KVZ_GLOBAL_ENCODE_DECLARATION,
    KVZ_GLOBAL_DECODE_DECLARATION,
};

// An absent text prints as none without quotes, which keeps it apart from an empty text, printed
// as "".
std::string Quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("none");
}

// Gathers mismatches instead of stopping at the first, so that LoadCheckedPlugin can quote one and
// count the rest.
class Differences {
public:
    void Add(std::string message) { messages_.push_back(std::move(message)); }

    // Compares a list of declarations (methods or events) with the expected one.
    template <typename Record, std::size_t N>
    void Declarations(const std::string& what, const std::vector<Record>& records, const char* const (&expected)[N]) {
        if (records.size() != N) {
            Add(what + ": " + std::to_string(records.size()) + " registered, expected " + std::to_string(N));
        }
        // A wrong count does not end the comparison: the entries both lists have are still
        // compared. With 2 records against 3 expected, the count message comes first, then entries
        // 1 and 2 are checked.
        for (std::size_t i = 0; i < records.size() && i < N; ++i) {
            if (records[i].declaration != std::string_view(expected[i])) {
                Add(what + " " + std::to_string(i + 1) + " is declared " + Quoted(records[i].declaration) +
                    ", expected \"" + expected[i] + "\"");
            }
        }
    }

    // Moves the list out, so this is the last call on a collector.
    std::vector<std::string> Take() { return std::move(messages_); }

private:
    std::vector<std::string> messages_;
};

void CheckClass(const standin::ClassRecord& record, Differences& found) {
    const std::string what = std::string("class ") + kClassName;
    if (record.version != kPluginInterfaceVersion) {
        found.Add(what + " has interface version " + std::to_string(record.version) + ", expected " +
                  std::to_string(kPluginInterfaceVersion));
    }
    if (record.superName) found.Add(what + " has superclass " + Quoted(record.superName) + ", expected none");
    // Both sides must lay the data block out alike; the offset check on the Yield property below
    // builds on the same struct.
    if (record.dataSize != static_cast<int32_t>(sizeof(Base64ClassData))) {
        found.Add(what + " has a data size of " + std::to_string(record.dataSize) + " bytes, expected " +
                  std::to_string(sizeof(Base64ClassData)));
    }
    if (record.constructor == nullptr) found.Add(what + " has no constructor");
    found.Declarations(what + " method", record.methods, kClassMethods);
    found.Declarations(what + " event", record.events, kClassEvents);
    // Any count but 1 ends the check here, since front() needs an entry and the rest concerns that
    // single property.
    if (record.properties.size() != 1) {
        found.Add(what + ": " + std::to_string(record.properties.size()) + " properties registered, expected 1");
        return;
    }
    const standin::PropertyRecord& yield = record.properties.front();
    if (yield.name != std::string_view(kYieldProperty) || yield.type != std::string_view(KVZ_YIELD_PROPERTY_TYPE)) {
        found.Add(what + " has property " + Quoted(yield.name) + " of type " + Quoted(yield.type) +
                  ", expected \"" KVZ_YIELD_PROPERTY_NAME "\" of type \"" KVZ_YIELD_PROPERTY_TYPE "\"");
    }
    // A matching name and type do not show where the property is stored: param must also equal the
    // byte offset of yieldFlag in the data block.
    if (yield.getter != kPropertyFieldAccess ||
        yield.param != static_cast<intptr_t>(offsetof(Base64ClassData, yieldFlag))) {
        found.Add(what + " property Yield is not the data block's yield flag");
    }
}

// The cast relies on Prepare having stored the address of an Observed as the object's user data.
// Null when there is no current host, which both handlers allow for.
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
        // An observer that throws counts as one that returned false.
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

// Lists the places in order of preference. For a program in /opt/x/bin these are /opt/x/bin, the
// installed folder if the build names one, and /opt/x/host. The list is never empty, and
// LocatePlugin relies on that when it takes front().
std::vector<std::filesystem::path> DefaultPluginCandidates() {
    const std::filesystem::path fileName = KVZHOST_PLUGIN_FILE_NAME;
    std::vector<std::filesystem::path> candidates;
    const std::filesystem::path self = platform::ExecutablePath();
    if (!self.empty()) {
        const std::filesystem::path folder = self.parent_path();
        candidates.push_back(folder / fileName);
#ifdef KVZHOST_PLUGIN_DIR_FROM_PROGRAM
        const std::filesystem::path installed = KVZHOST_PLUGIN_DIR_FROM_PROGRAM;
        // An installed folder of "." is the program's own folder, which is already in the list.
        if (installed != ".") candidates.push_back((folder / installed / fileName).lexically_normal());
#endif
        candidates.push_back((folder / ".." / "host" / fileName).lexically_normal());
    }
    if (candidates.empty()) candidates.push_back(fileName);
    return candidates;
}

PluginLocation LocatePlugin(const std::optional<std::filesystem::path>& given) {
    std::error_code failed;
    if (given) {
        // A path with a folder is taken as it stands, even if nothing is there; the load then
        // reports the failure.
        if (given->has_parent_path()) return {*given, {}};
        const std::filesystem::path here = std::filesystem::path(".") / *given;
        // With an error_code, a file system error counts as not found instead of throwing.
        if (std::filesystem::exists(here, failed)) return {here, {}};
        return {*given, "searched " + here.string() + " and the system's library search path"};
    }
    const auto candidates = DefaultPluginCandidates();
    std::string searched;
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, failed)) return {candidate, {}};
        searched += (searched.empty() ? "searched " : ", ") + candidate.string();
    }
    // The first candidate is returned even though it was not found, so that the load error names a
    // definite path and adds the places searched.
    return {candidates.front(), searched};
}

LoadedPlugin LoadPlugin(const PluginLocation& location) {
    std::string error;
    // Inputs may be as large as a host string can hold: no second copy of
    // every string just to check that the plug-in left it alone.
    standin::Options options;
    options.checkStringBytes = false;
    LoadedPlugin loaded;
    loaded.host = standin::Host::Load(location.path.string(), options, &error);
    if (!loaded.host) {
        std::string message = "cannot load plug-in '" + location.path.string() +
                              "': " + (error.empty() ? "unknown reason" : error);
        if (!location.searched.empty()) message += " (" + location.searched + ")";
        loaded.outcome = Outcome::Failed(std::move(message));
    }
    return loaded;
}

// On success the host is set; on any failure it is null and the outcome holds the message, so
// callers need to test only one of them.
LoadedPlugin LoadCheckedPlugin(const PluginLocation& location) {
    LoadedPlugin loaded = LoadPlugin(location);
    if (!loaded.host) return loaded;
    const std::string path = location.path.string();
    std::string problem;
    // The host's own complaints come first; the registration is compared only when there are none.
    if (!loaded.host->Problems().empty()) {
        problem = "plug-in '" + path + "' failed the host's checks: " + loaded.host->Problems().front();
    } else if (const auto differences = InterfaceDifferences(loaded.host->Registered()); !differences.empty()) {
        std::string more;
        // Three differences give the first one followed by "(and 2 more)".
        if (differences.size() > 1) more = " (and " + std::to_string(differences.size() - 1) + " more)";
        problem = "plug-in '" + path + "' registers something unexpected: " + differences.front() + more;
    }
    if (!problem.empty()) {
        // The message holds its own copy of the host's text, so it outlasts the host dropped here.
        loaded.host.reset();
        loaded.outcome = Outcome::Failed(std::move(problem));
    }
    return loaded;
}

std::vector<std::string> InterfaceDifferences(const standin::Registration& registered) {
    Differences found;
    // The right version declared twice is a difference too, and the message then lists both. An
    // empty list reads "never declared".
    if (registered.pluginVersions.size() != 1 || registered.pluginVersions.front() != kPluginInterfaceVersion) {
        std::string versions;
        for (const int32_t version : registered.pluginVersions) {
            versions += (versions.empty() ? "" : ", ") + std::to_string(version);
        }
        found.Add("interface version " + (versions.empty() ? std::string("never declared") : versions) +
                  ", expected " + std::to_string(kPluginInterfaceVersion) + " declared once");
    }
    if (registered.classes.size() != 1) {
        found.Add(std::to_string(registered.classes.size()) + " classes registered, expected 1 (" + kClassName +
                  ")");
    }
    // With two or more classes the count is reported and the first is still compared. A class of
    // another name is not checked further, as CheckClass words its messages for the expected one.
    if (!registered.classes.empty()) {
        const standin::ClassRecord& record = registered.classes.front();
        if (record.name != std::string_view(kClassName)) {
            found.Add("the class is named " + Quoted(record.name) + ", expected \"" + kClassName + "\"");
        } else {
            CheckClass(record, found);
        }
    }
    found.Declarations("global method", registered.globalMethods, kGlobalMethods);
    return found.Take();
}

PluginCodec::PluginCodec(standin::Host& host, CodecJob job) : host_(host), job_(std::move(job)) {
    observed_.observer = job_.observer;
}

// Also cleans up after a Prepare that failed halfway: the null checks pass over what was not made.
// The yield callback is cleared because it holds the observer, which need not live longer than the
// codec.
PluginCodec::~PluginCodec() {
    for (const InputArea& area : areas_) host_.ReleaseString(area.string);
    if (object_ != nullptr) {
        host_.SetYieldCallback({});
        host_.DestroyObject(object_);
    }
    if (breakString_ != nullptr) host_.ReleaseString(breakString_);
}

// The text starts at data[1], so a length of 4 covers data[1] to data[4]. The view points into the
// host's string and ends with Release.
std::string_view HostText::Bytes() const noexcept {
    if (string_ == nullptr || string_->data == nullptr || string_->length <= 0) return {};
    return {reinterpret_cast<const char*>(string_->data + 1), static_cast<std::size_t>(string_->length)};
}

void HostText::Release() noexcept {
    if (string_ != nullptr) host_->ReleaseString(string_);
    string_ = nullptr;
}

// Without an observer no object is made, and Call then uses the global functions, which report no
// events; job_.yield has no effect in that case.
Outcome PluginCodec::Prepare() {
    // The host's empty string is nil; so is an empty break string.
    if (!job_.breakBytes.empty()) {
        breakString_ = host_.MakeString(job_.breakBytes);
        if (breakString_ == nullptr) return Outcome::Failed("out of memory");
    }
    if (job_.observer == nullptr) return Outcome::Done();
    // One object for the whole stream, its Working and Finished events bound.
    object_ = host_.NewObject(standin::ProgressHandlers(nullptr, OnWorking, OnFinished), kClassName);
    if (object_ == nullptr) return Outcome::Failed(std::string("cannot create an object of ") + kClassName);
    // The host keeps the address of observed_, so the codec must not move while the object lives.
    host_.SetUserData(object_, &observed_);
    std::string error;
    if (job_.yield && !host_.SetProperty(object_, kYieldProperty, 1, &error)) {
        return Outcome::Failed("cannot set Yield: " + error);
    }
    host_.SetYieldCallback([observer = job_.observer] { observer->Yielded(); });
    return Outcome::Done();
}

// Break position and break string go along only when encoding. The caller owns the returned
// string.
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

// Tops the areas up to `count` rather than adding that many: with 2 present and a count of 4, two
// are made, and the old ones keep their size. Areas made before a failure stay in areas_ for the
// destructor to release.
Outcome PluginCodec::MakeInputAreas(std::size_t count, std::size_t size) {
    areas_.reserve(count);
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

// The area keeps its string after the run, so it can be filled and run again.
Outcome PluginCodec::RunArea(const InputArea& area, HostText& result) {
    return RunSource(area.string, result);
}

// Joins both parts in one host string: a lead of 3 bytes and a body of 5 make 8, with the body at
// offset 3. That string is released whatever the outcome.
Outcome PluginCodec::Run(std::string_view lead, std::string_view body, HostText& result) {
    if (lead.empty() && body.empty()) return RunSource(nullptr, result);
    unsigned char* text = nullptr;
    HostString source = host_.MakeWritableString(lead.size() + body.size(), &text);
    if (source == nullptr) return Outcome::Failed("out of memory");
    // An empty view may hold a null pointer, which memcpy must not get even for 0 bytes.
    if (!lead.empty()) std::memcpy(text, lead.data(), lead.size());
    if (!body.empty()) std::memcpy(text + lead.size(), body.data(), body.size());
    const Outcome outcome = RunSource(source, result);
    host_.ReleaseString(source);
    return outcome;
}

Outcome PluginCodec::RunSource(HostString source, HostText& result) {
    // The previous result goes before the call, so that old and new output are not held at once;
    // on failure `result` is left empty.
    result.Release();
    if (source == nullptr) return Outcome::Done();
    // The record outlives a run: a cancel left from the last one would make a failure look
    // cancelled.
    observed_.finished = false;
    observed_.canceled = false;
    const HostString returned = Call(source);
    if (!host_.Problems().empty()) {
        if (returned != nullptr) host_.ReleaseString(returned);
        return Outcome::Failed("the plug-in misbehaved: " + host_.Problems().front());
    }
    // The length is read only once the host has confirmed that the string is live.
    if (returned != nullptr && (!host_.IsLiveString(returned) || returned->length < 0)) {
        host_.ReleaseString(returned);
        return Outcome::Failed("the plug-in returned a string the host did not make");
    }
    // Cancelled needs a missing result as well as both flags; a string returned in spite of a
    // cancel is still delivered.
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
