// What the host entry points do on behalf of the current Host.
#include "standin/host_state.h"

#include <string>

namespace standin {

// Answers in a fixed order: a pending fault, then an added function, then the built-in table.
// Exceptions, for instance from a failed allocation while logging, end here as null because the
// caller is plug-in code.
void* Host::State::Resolve(const char* name) noexcept {
    try {
        lookups.emplace_back(name);
        // Counted before the fault check, so lookups that are made to fail appear in the log too.
        ++lookupCounts[lookups.back()];
        auto fault = nullLookupsLeft.find(std::string_view(name));
        if (fault != nullLookupsLeft.end() && fault->second > 0) {
            // With a count of 2, two lookups of this name return null and the third goes on to the
            // tables.
            --fault->second;
            return nullptr;
        }
        auto added = addedEntryPoints.find(std::string_view(name));
        if (added != addedEntryPoints.end()) return added->second;
    } catch (...) {
        return nullptr;
    }
    return EntryPointFor(name);
}

const ClassRecord* Host::State::ClassOf(HostObject object) const noexcept {
    const ObjectEntry* entry = objects.Find(object);
    if (entry == nullptr) return nullptr;
    return &registry.Record().classes[entry->classIndex];
}

void* Host::State::GetEventInstance(HostObject object, uintptr_t eventHostWord) noexcept {
    const ObjectEntry* entry = objects.Find(object);
    if (entry == nullptr) {
        problems.Add("GetEventInstance: not a live object of this host");
        return nullptr;
    }
    const ClassRecord& cls = registry.Record().classes[entry->classIndex];
    // Two steps lead to the handler: the word selects the event record within the object's class,
    // and the event's name selects the binding.
    const EventRecord* event = Registry::FindEvent(cls, eventHostWord);
    if (event == nullptr) {
        problems.Add("GetEventInstance: " + std::to_string(eventHostWord) + " is no event word of class " +
                     cls.name.value_or("(null)"));
        return nullptr;
    }
    // An event without a handler is normal, so null is returned without logging a problem.
    auto bound = entry->bindings.find(event->name);
    return bound != entry->bindings.end() ? bound->second : nullptr;
}

HostString Host::State::BuildString(const char* bytes, int32_t count) noexcept {
    ++buildStringCalls;
    if (buildFailuresLeft != 0) {
        // A negative count is not decremented and so fails every call, while a positive one runs
        // down to 0.
        if (buildFailuresLeft > 0) --buildFailuresLeft;
        ++failedBuildStrings;
        return nullptr;
    }
    // A null address is accepted with a count of 0, as an empty string.
    if (count < 0 || (bytes == nullptr && count > 0)) {
        problems.Add("REALBuildString: " + std::to_string(count) + " bytes at " +
                     (bytes == nullptr ? "null" : "an address"));
        return nullptr;
    }
    return strings.Make(reinterpret_cast<const unsigned char*>(bytes), static_cast<std::size_t>(count),
                        guardedStrings);
}

void Host::State::SetStringEncoding(HostString s, uint32_t encoding) noexcept {
    strings.SetEncoding(s, encoding);
}

void Host::State::YieldToHost() noexcept {
    ++yieldTurns;
    if (!yieldCallback) return;
    try {
        // A copy, so that the callback may replace itself.
        std::function<void()> callback = yieldCallback;
        callback();
    } catch (...) {
        // The exception must stop here, since this function is noexcept and was called from the
        // plug-in.
        problems.Add("REALYieldToRB: the yield callback threw");
    }
}

}  // namespace standin
