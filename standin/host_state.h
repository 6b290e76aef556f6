// The inner workings of a stand-in Host, shared by host.cpp and the
// trampolines of entry_points.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "standin/object_store.h"
#include "standin/platform.h"
#include "standin/problem_log.h"
#include "standin/registry.h"
#include "standin/standin.h"
#include "standin/string_store.h"

namespace standin {

struct Host::State {
    State() : registry(problems), strings(problems), objects(problems) {}

    // What the host entry points do, called through the trampolines.
    void* Resolve(const char* name) noexcept;
    void* GetEventInstance(HostObject object, uintptr_t eventHostWord) noexcept;
    HostString BuildString(const char* bytes, int32_t count) noexcept;
    void SetStringEncoding(HostString s, uint32_t encoding) noexcept;
    void YieldToHost() noexcept;

    const ClassRecord* ClassOf(HostObject object) const noexcept;

    ProblemLog problems;
    Registry registry;
    StringStore strings;
    ObjectStore objects;

    platform::LibraryHandle library = nullptr;
    bool imageWasResident = false;
    std::string privateCopyPath;  // the copy loaded for Options::privateCopy
    bool guardedStrings = false;

    std::map<std::string, int, std::less<>> lookupCounts;
    std::vector<std::string> lookups;
    std::map<std::string, int, std::less<>> nullLookupsLeft;
    std::map<std::string, void*, std::less<>> addedEntryPoints;

    int buildFailuresLeft = 0;  // kAlways: every call
    int buildStringCalls = 0;
    int failedBuildStrings = 0;

    std::function<void()> yieldCallback;
    int yieldTurns = 0;
};

// The process-wide current Host (null when none), for the resolver and the
// trampolines, which have no context of their own.
Host::State* CurrentState() noexcept;
Host* CurrentHost() noexcept;
void SetCurrent(Host* host, Host::State* state) noexcept;

// The trampoline handed out for a host entry point name, or null.
void* EntryPointFor(std::string_view name) noexcept;
// The resolver handed to REALPluginMain.
extern "C" void* StandinResolve(const char* name) noexcept;

}  // namespace standin
