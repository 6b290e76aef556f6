// The resolver cache: the one piece of state the plug-in keeps between calls.
#include "host/host_interface.h"

#include <array>
#include <cstddef>

namespace kvz::host {
namespace {

// These values index both kEntryNames and gEntries, so the order here must match the order of the
// names. kEntryCount stays last because it sizes both arrays.
enum Entry : size_t {
    kPluginRegisterClass,
    kPluginRegisterMethod,
    kGetEventInstance,
    kREALBuildString,
    kREALSetStringEncoding,
    kREALYieldToRB,
    kEntryCount,
};

// A name left off the end would still compile and hand the resolver a null pointer.
constexpr std::array<const char*, kEntryCount> kEntryNames = {
    "PluginRegisterClass", "PluginRegisterMethod",  "GetEventInstance",
    "REALBuildString",     "REALSetStringEncoding", "REALYieldToRB",
};

HostResolver gResolver = nullptr;
std::array<void*, kEntryCount> gEntries{};

// The entry point, looked up now if it is not known yet; null while the host
// has none.
template <typename Function>
Function Find(Entry entry) noexcept {
    // A reference, so that the assignment below fills the cache itself. A null answer leaves the
    // slot as it was, which is why the next call asks again.
    void*& slot = gEntries[entry];
    if (slot == nullptr && gResolver != nullptr) slot = gResolver(kEntryNames[entry]);
    return reinterpret_cast<Function>(slot);
}

// Gives empty strings a non-null address; their count of 0 keeps this byte from being read as
// text.
constexpr unsigned char kNoText[1] = {0};

}  // namespace

// Has to run before the other calls here take effect: with no resolver and empty slots, Find
// returns null.
void KeepResolver(HostResolver resolver) noexcept {
    gResolver = resolver;
    gEntries.fill(nullptr);
}

void* LookUpEntryPoint(const char* name) noexcept { return gResolver != nullptr ? gResolver(name) : nullptr; }

void DeclarePluginVersion(int32_t version) noexcept {
    auto declare = reinterpret_cast<RegisterPluginVersionFunction>(LookUpEntryPoint("RegisterPluginVersion"));
    if (declare != nullptr) declare(version);
}

void RegisterClass(ClassDefinition* definition) noexcept {
    if (auto f = Find<PluginRegisterClassFunction>(kPluginRegisterClass)) f(definition);
}

void RegisterMethod(MethodDefinition* definition) noexcept {
    if (auto f = Find<PluginRegisterMethodFunction>(kPluginRegisterMethod)) f(definition);
}

void* GetEventInstance(HostObject object, uintptr_t eventHostWord) noexcept {
    auto f = Find<GetEventInstanceFunction>(kGetEventInstance);
    return f != nullptr ? f(object, eventHostWord) : nullptr;
}

HostString BuildString(const unsigned char* bytes, int32_t count) noexcept {
    auto f = Find<REALBuildStringFunction>(kREALBuildString);
    return f != nullptr ? f(reinterpret_cast<const char*>(bytes), count) : nullptr;
}

void SetStringEncoding(HostString string, uint32_t encoding) noexcept {
    if (auto f = Find<REALSetStringEncodingFunction>(kREALSetStringEncoding)) f(string, encoding);
}

void YieldToHost() noexcept {
    if (auto f = Find<REALYieldToRBFunction>(kREALYieldToRB)) f();
}

StringBytes ReadString(HostString string) noexcept {
    if (string == nullptr) return {kNoText, 0, true};
    const int32_t count = string->length;
    if (count < 0) return {nullptr, 0, false};
    // Settled before data is looked at, so an empty record without text is still valid.
    if (count == 0) return {kNoText, 0, true};
    if (string->data == nullptr) return {nullptr, 0, false};
    // The text begins one byte past data: with a length of 5 it is data[1] to data[5].
    return {string->data + 1, count, true};
}

}  // namespace kvz::host
