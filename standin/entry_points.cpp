// The resolver and the host entry points it hands out. Each entry point is a
// static trampoline that forwards to the Host current at the time of the
// call, so a plug-in may keep what it looked up across Hosts.
#include <cstring>
#include <string_view>

#include "standin/host_state.h"

namespace standin {
namespace {

// Neither pointer owns its target: Host::Load sets both before it calls the plug-in, and the Host
// destructor clears both, so null means that no Host is there to serve a call.
Host* currentHost = nullptr;
Host::State* currentState = nullptr;

extern "C" {

// Like the other trampolines, this reads the current state at each call; with no Host current the
// void ones do nothing and the rest return null.
static void RegisterPluginVersionTrampoline(int32_t version) noexcept {
    if (Host::State* state = CurrentState()) state->registry.OnPluginVersion(version);
}

static void PluginRegisterClassTrampoline(ClassDefinition* definition) noexcept {
    if (Host::State* state = CurrentState()) state->registry.OnClass(definition);
}

static void PluginRegisterMethodTrampoline(MethodDefinition* definition) noexcept {
    if (Host::State* state = CurrentState()) state->registry.OnGlobalMethod(definition);
}

static void* GetEventInstanceTrampoline(HostObject object, uintptr_t eventHostWord) noexcept {
    Host::State* state = CurrentState();
    return state != nullptr ? state->GetEventInstance(object, eventHostWord) : nullptr;
}

static HostString REALBuildStringTrampoline(const char* bytes, int32_t count) noexcept {
    Host::State* state = CurrentState();
    return state != nullptr ? state->BuildString(bytes, count) : nullptr;
}

static void REALSetStringEncodingTrampoline(HostString s, uint32_t encoding) noexcept {
    if (Host::State* state = CurrentState()) state->SetStringEncoding(s, encoding);
}

static void REALYieldToRBTrampoline(void) noexcept {
    if (Host::State* state = CurrentState()) state->YieldToHost();
}

}  // extern "C"

// Function types checked against the ABI's before they are handed out.
constexpr RegisterPluginVersionFunction kRegisterPluginVersion = RegisterPluginVersionTrampoline;
constexpr PluginRegisterClassFunction kPluginRegisterClass = PluginRegisterClassTrampoline;
constexpr PluginRegisterMethodFunction kPluginRegisterMethod = PluginRegisterMethodTrampoline;
constexpr GetEventInstanceFunction kGetEventInstance = GetEventInstanceTrampoline;
constexpr REALBuildStringFunction kREALBuildString = REALBuildStringTrampoline;
constexpr REALSetStringEncodingFunction kREALSetStringEncoding = REALSetStringEncodingTrampoline;
constexpr REALYieldToRBFunction kREALYieldToRB = REALYieldToRBTrampoline;

// The function is kept as an untyped address because the resolver returns one type for entry
// points of different signatures; the plug-in has to cast it back to the right one.
struct NamedEntryPoint {
    std::string_view name;
    void* function;
};

// Each name must stay paired with its own function: the cast drops the type, so the compiler would
// accept a swapped pair.
const NamedEntryPoint kEntryPoints[] = {
    {"RegisterPluginVersion", reinterpret_cast<void*>(kRegisterPluginVersion)},
    {"PluginRegisterClass", reinterpret_cast<void*>(kPluginRegisterClass)},
    {"PluginRegisterMethod", reinterpret_cast<void*>(kPluginRegisterMethod)},
    {"GetEventInstance", reinterpret_cast<void*>(kGetEventInstance)},
    {"REALBuildString", reinterpret_cast<void*>(kREALBuildString)},
    {"REALSetStringEncoding", reinterpret_cast<void*>(kREALSetStringEncoding)},
    {"REALYieldToRB", reinterpret_cast<void*>(kREALYieldToRB)},
};

}  // namespace

Host::State* CurrentState() noexcept { return currentState; }
Host* CurrentHost() noexcept { return currentHost; }

// Both change together so that the state is the one belonging to the host; two nulls mark that
// none is current.
void SetCurrent(Host* host, Host::State* state) noexcept {
    currentHost = host;
    currentState = state;
}

void* EntryPointFor(std::string_view name) noexcept {
    // Names match whole and by case, so "realbuildstring" finds nothing and gives null.
    for (const NamedEntryPoint& entry : kEntryPoints)
        if (entry.name == name) return entry.function;
    return nullptr;
}

extern "C" void* StandinResolve(const char* name) noexcept {
    // A null name is turned away here because Resolve builds a std::string from it, which needs a
    // real C string.
    Host::State* state = CurrentState();
    if (state == nullptr || name == nullptr) return nullptr;
    return state->Resolve(name);
}

}  // namespace standin
