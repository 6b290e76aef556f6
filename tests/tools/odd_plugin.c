/* The fake plug-in of the tests: one entry point, REALPluginMain, that
 * registers the tables of the variant it is built as. Written against the ABI
 * records alone.
 *
 * For kvzhost's tests (tests/tools), plug-ins that load fine but do not
 * register what kvzhost expects:
 *   default:      the right shape with a few declarations changed: a double
 *                 blank in the global encode, a class method renamed, the
 *                 global decode missing. Its methods do nothing: kvzhost
 *                 must refuse the plug-in before it calls any of them.
 *   FAKE_BROKEN:  interface version 8 and a method without a declaration,
 *                 which the stand-in host itself reports as problems.
 *
 * For the stand-in host's own tests (tests/standin), with FAKE_STANDIN: the
 * class FakeKVZ with two field properties, three events and a few methods,
 * and three global methods that copy, poke at and read past strings.
 *   FAKE_BROKEN:  tables that break the ABI in the ways the stand-in must
 *                 report (besides version 8: a class of version 7 without
 *                 a name, a field past the data block, no method table, an
 *                 event and a method without a declaration, a name
 *                 registered twice).
 *   FAKE_NO_MAIN: exports nothing at all (its tables are then unused).
 * The fake_data.h layout is the one thing the stand-in's tests share with it. */
#include <stddef.h>
#include <stdint.h>

#include "abi/host_abi.h"

#ifdef FAKE_BROKEN
enum { kFakeVersion = 8 };
#else
enum { kFakeVersion = kPluginInterfaceVersion };
#endif

static HostResolver resolver = NULL;

static void* Lookup(const char* name) { return resolver != NULL ? resolver(name) : NULL; }

#ifdef FAKE_STANDIN
#include "tests/standin/fake_data.h"

static EventDefinition events[] = {
    {"Start", 0},
    {"Working(percent as double) as boolean", 0},
#ifdef FAKE_BROKEN
    {NULL, 0},
#else
    {"Finished(wascanceled as boolean)", 0},
#endif
};

static uintptr_t classWord = 0; /* copied from the class definition after registration */

static FakeData* DataOf(HostObject object) { return (FakeData*)((char*)object + classWord); }

static void Construct(HostObject object) {
    GetEventInstanceFunction getEvent = (GetEventInstanceFunction)Lookup("GetEventInstance");
    if (getEvent == NULL) return;
    FakeData* data = DataOf(object);
    data->startEvent = getEvent(object, events[0].hostWord);
    data->workingEvent = getEvent(object, events[1].hostWord);
    data->finishedEvent = getEvent(object, events[2].hostWord);
}

/* Gives the host a turn, so that a test sees the destructor ran. */
static void Destruct(HostObject object) {
    (void)object;
    REALYieldToRBFunction yield = (REALYieldToRBFunction)Lookup("REALYieldToRB");
    if (yield != NULL) yield();
}

static HostString Copy(HostString s, uint32_t encoding) {
    if (s == NULL) return NULL;
    REALBuildStringFunction build = (REALBuildStringFunction)Lookup("REALBuildString");
    if (build == NULL) return NULL;
    HostString copy = build((const char*)(s->data + 1), s->length);
    REALSetStringEncodingFunction encode = (REALSetStringEncodingFunction)Lookup("REALSetStringEncoding");
    if (copy != NULL && encode != NULL) encode(copy, encoding);
    return copy;
}

/* Echo(s): a copy of s, tagged with encoding 7. */
static HostString ClassEcho(HostObject object, HostString s) {
    (void)object;
    return Copy(s, 7);
}

/* Scribble: writes one byte just past the data block. */
static void Scribble(HostObject object) { ((unsigned char*)DataOf(object))[sizeof(FakeData)] = 0x11; }

/* PokeText(s): writes into a borrowed string. */
static HostString PokeText(HostString s) {
    if (s != NULL && s->length > 0) s->data[1] ^= 0x20;
    return NULL;
}

/* EchoFake(s): a copy of s, tagged with encoding 0x08000100. */
static HostString GlobalEcho(HostString s) { return Copy(s, 0x08000100u); }

/* PeekPastEnd(s): reads the byte after the text, as an over-reading plug-in
 * would; the stand-in's guarded strings make that crash. */
static HostString PeekPastEnd(HostString s) {
    if (s == NULL) return NULL;
    volatile unsigned char past = s->data[1 + s->length];
    (void)past;
    return NULL;
}

static PropertyDefinition properties[] = {
    {NULL, "Flag", "Boolean", 0, kPropertyFieldAccess, NULL,
#ifdef FAKE_BROKEN
     sizeof(FakeData) + 8,
#else
     offsetof(FakeData, flag),
#endif
     0, 0, 0},
    {NULL, "Count", "Integer", 0, kPropertyFieldAccess, NULL, offsetof(FakeData, count), 0, 0, 0},
};

static MethodDefinition classMethods[] __attribute__((unused)) = {
    {(void*)ClassEcho, NULL, "Echo(s as string) as string", 0},
    {(void*)Scribble, NULL, "Scribble", 0},
    {(void*)Destruct, NULL, "Close", 0},
};

static ClassDefinition fakeClass __attribute__((unused)) = {
#ifdef FAKE_BROKEN
    7, NULL, "FakeBase",
#else
    kPluginInterfaceVersion, "FakeKVZ", NULL,
#endif
    sizeof(FakeData), 0, Construct, Destruct, properties, 2,
#ifdef FAKE_BROKEN
    NULL,
#else
    classMethods,
#endif
    3, events, 3,
};

static MethodDefinition globalMethods[] __attribute__((unused)) = {
    {(void*)GlobalEcho, NULL, " EchoFake (s as string) as string", 0},
#ifdef FAKE_BROKEN
    {(void*)PeekPastEnd, NULL, NULL, 0},
#else
    {(void*)PeekPastEnd, NULL, "PeekPastEnd(s as string) as string", 0},
#endif
    {(void*)PokeText, NULL, "PokeText(s as string) as string", 0},
#ifdef FAKE_BROKEN
    {(void*)GlobalEcho, NULL, "EchoFake(t as string) as string", 0},
#endif
};

#else /* kvzhost's odd plug-ins */

static HostString Nothing(void) { return NULL; }
static void NoObjectWork(HostObject object) { (void)object; }

#ifdef FAKE_BROKEN
#define ODD_GLOBAL_DECLARATION NULL
#else
#define ODD_GLOBAL_DECLARATION "EncodeBase64KVZ(s  as string,breakposition as integer, breakstring as string) as string"
#endif

static MethodDefinition classMethods[] __attribute__((unused)) = {
    {(void*)Nothing, NULL, "EncodeBase64Text(s as string, breakposition as integer, breakstring as string) as string", 0},
    {(void*)Nothing, NULL, "DecodeBase64(s as string) as string", 0},
    {(void*)NoObjectWork, NULL, "Close", 0},
};
static EventDefinition classEvents[] = {
    {"Start", 0},
    {"Working(percent as double) as boolean", 0},
    {"Finished(wascanceled as boolean)", 0},
};
static PropertyDefinition classProperties[] = {
    {NULL, "Yield", "Boolean", 0, kPropertyFieldAccess, NULL, offsetof(Base64ClassData, yieldFlag), 0, 0, 0},
};
static ClassDefinition fakeClass __attribute__((unused)) = {
    kFakeVersion, "Base64KVZ", NULL, (int32_t)sizeof(Base64ClassData), 0, NoObjectWork, NoObjectWork,
    classProperties, 1, classMethods, 3, classEvents, 3,
};
static MethodDefinition globalMethods[] __attribute__((unused)) = {
    {(void*)Nothing, NULL, ODD_GLOBAL_DECLARATION, 0},
};

#endif

#ifndef FAKE_NO_MAIN
#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
void REALPluginMain(HostResolver hostResolver) {
    resolver = hostResolver;
    RegisterPluginVersionFunction version = (RegisterPluginVersionFunction)Lookup("RegisterPluginVersion");
    if (version != NULL) version(kFakeVersion);
    PluginRegisterClassFunction registerClass = (PluginRegisterClassFunction)Lookup("PluginRegisterClass");
    if (registerClass != NULL) {
        registerClass(&fakeClass);
#ifdef FAKE_STANDIN
        classWord = fakeClass.hostWord;
#endif
    }
    PluginRegisterMethodFunction registerMethod = (PluginRegisterMethodFunction)Lookup("PluginRegisterMethod");
    if (registerMethod != NULL)
        for (size_t k = 0; k < sizeof globalMethods / sizeof globalMethods[0]; ++k) registerMethod(&globalMethods[k]);
}
#endif
