// A tiny plug-in for testing the stand-in host itself. It registers one class
// with two field properties, three events and a few methods, and two global
// methods, all written against the ABI records. Built twice: as a well-formed
// plug-in, and with FAKE_BROKEN as one whose tables break the ABI in the ways
// the stand-in must report. With FAKE_NO_MAIN it exports nothing at all.
#include <cstddef>
#include <cstdint>

#include "abi/host_abi.h"
#include "tests/standin/fake_data.h"

namespace {

HostResolver resolver = nullptr;

template <typename Function>
Function Lookup(const char* name) {
    return resolver != nullptr ? reinterpret_cast<Function>(resolver(name)) : nullptr;
}

EventDefinition events[] = {
    {"Start", 0},
    {"Working(percent as double) as boolean", 0},
#ifdef FAKE_BROKEN
    {nullptr, 0},
#else
    {"Finished(wascanceled as boolean)", 0},
#endif
};

uintptr_t classWord = 0;  // copied from the class definition after registration

FakeData* DataOf(HostObject object) {
    return reinterpret_cast<FakeData*>(static_cast<char*>(object) + classWord);
}

void Construct(HostObject object) noexcept {
    auto getEvent = Lookup<GetEventInstanceFunction>("GetEventInstance");
    if (getEvent == nullptr) return;
    FakeData* data = DataOf(object);
    data->startEvent = getEvent(object, events[0].hostWord);
    data->workingEvent = getEvent(object, events[1].hostWord);
    data->finishedEvent = getEvent(object, events[2].hostWord);
}

// Gives the host a turn, so that a test sees the destructor ran.
void Destruct(HostObject) noexcept {
    if (auto yield = Lookup<REALYieldToRBFunction>("REALYieldToRB")) yield();
}

HostString Copy(HostString s, uint32_t encoding) {
    if (s == nullptr) return nullptr;
    auto build = Lookup<REALBuildStringFunction>("REALBuildString");
    if (build == nullptr) return nullptr;
    HostString copy = build(reinterpret_cast<const char*>(s->data + 1), s->length);
    if (copy != nullptr) {
        if (auto encode = Lookup<REALSetStringEncodingFunction>("REALSetStringEncoding")) encode(copy, encoding);
    }
    return copy;
}

// Echo(s): a copy of s, tagged with encoding 7.
HostString ClassEcho(HostObject, HostString s) noexcept { return Copy(s, 7); }

// Scribble: writes one byte just past the data block.
void Scribble(HostObject object) noexcept {
    reinterpret_cast<unsigned char*>(DataOf(object))[sizeof(FakeData)] = 0x11;
}

// PokeText(s): writes into a borrowed string.
HostString PokeText(HostString s) noexcept {
    if (s != nullptr && s->length > 0) s->data[1] ^= 0x20;
    return nullptr;
}

// EchoFake(s): a copy of s, tagged with encoding 0x08000100.
HostString GlobalEcho(HostString s) noexcept { return Copy(s, 0x08000100u); }

// PeekPastEnd(s): reads the byte after the text, as an over-reading plug-in
// would; the stand-in's guarded strings make that crash.
HostString PeekPastEnd(HostString s) noexcept {
    if (s == nullptr) return nullptr;
    volatile unsigned char past = s->data[1 + s->length];
    (void)past;
    return nullptr;
}

PropertyDefinition properties[] = {
    {nullptr, "Flag", "Boolean", 0, kPropertyFieldAccess, nullptr,
#ifdef FAKE_BROKEN
     sizeof(FakeData) + 8,
#else
     offsetof(FakeData, flag),
#endif
     0, 0, 0},
    {nullptr, "Count", "Integer", 0, kPropertyFieldAccess, nullptr, offsetof(FakeData, count), 0, 0, 0},
};

[[maybe_unused]] MethodDefinition classMethods[] = {
    {reinterpret_cast<void*>(&ClassEcho), nullptr, "Echo(s as string) as string", 0},
    {reinterpret_cast<void*>(&Scribble), nullptr, "Scribble", 0},
    {reinterpret_cast<void*>(&Destruct), nullptr, "Close", 0},
};

[[maybe_unused]] ClassDefinition fakeClass = {
#ifdef FAKE_BROKEN
    7, nullptr,
#else
    kPluginInterfaceVersion, "FakeKVZ",
#endif
#ifdef FAKE_BROKEN
    "FakeBase",
#else
    nullptr,
#endif
    sizeof(FakeData), 0, &Construct, &Destruct, properties, 2,
#ifdef FAKE_BROKEN
    nullptr,
#else
    classMethods,
#endif
    3, events, 3,
};

[[maybe_unused]] MethodDefinition globalMethods[] = {
    {reinterpret_cast<void*>(&GlobalEcho), nullptr, " EchoFake (s as string) as string", 0},
#ifdef FAKE_BROKEN
    {reinterpret_cast<void*>(&PeekPastEnd), nullptr, nullptr, 0},
#else
    {reinterpret_cast<void*>(&PeekPastEnd), nullptr, "PeekPastEnd(s as string) as string", 0},
#endif
    {reinterpret_cast<void*>(&PokeText), nullptr, "PokeText(s as string) as string", 0},
#ifdef FAKE_BROKEN
    {reinterpret_cast<void*>(&GlobalEcho), nullptr, "EchoFake(t as string) as string", 0},
#endif
};

}  // namespace

#ifndef FAKE_NO_MAIN
extern "C" __attribute__((visibility("default"))) void REALPluginMain(HostResolver hostResolver) noexcept {
    resolver = hostResolver;
    if (auto version = Lookup<RegisterPluginVersionFunction>("RegisterPluginVersion"))
#ifdef FAKE_BROKEN
        version(8);
#else
        version(kPluginInterfaceVersion);
#endif
    if (auto registerClass = Lookup<PluginRegisterClassFunction>("PluginRegisterClass")) {
        registerClass(&fakeClass);
        classWord = fakeClass.hostWord;
    }
    if (auto registerMethod = Lookup<PluginRegisterMethodFunction>("PluginRegisterMethod"))
        for (MethodDefinition& method : globalMethods) registerMethod(&method);
}
#endif
