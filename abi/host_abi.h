/* The binary contract between the plug-in and any host that loads it.
 *
 * Plain C records and C-convention function types, shared by the plug-in
 * (host/) and by our stand-in host (standin/). Nothing here belongs to either
 * side: fields, their order and their types are fixed, so that a host built
 * from the same contract can load the plug-in. The layout checks at the end
 * pin every offset for both 4-byte (the Win32 DLL) and 8-byte pointers.
 */
#ifndef KVZ_ABI_HOST_ABI_H
#define KVZ_ABI_HOST_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* NUL-terminated name -> entry point, or NULL when the host has none. */
typedef void* (*HostResolver)(const char* name);

typedef struct HostStringRecord {
    int32_t references;  /* the host's; the plug-in never reads or writes it */
    int32_t length;      /* byte count of the text */
    unsigned char* data; /* data[0] is the host's prefix byte; the text is data[1] .. data[length] */
} HostStringRecord;
typedef HostStringRecord* HostString; /* NULL is the empty string */

/* The plug-in's data block is at (char*)object + the class record's hostWord. */
typedef void* HostObject;

typedef struct MethodDefinition {
    void* function;          /* the entry point */
    void* setter;            /* NULL */
    const char* declaration; /* host-language declaration text */
    int32_t flags;           /* 0 */
} MethodDefinition;

typedef struct EventDefinition {
    const char* declaration;
    uintptr_t hostWord; /* 0 in the plug-in's table; the host writes it at registration */
} EventDefinition;

typedef struct PropertyDefinition {
    const char* group; /* NULL */
    const char* name;
    const char* type;
    int32_t flags;
    void* getter;      /* kPropertyFieldAccess: no getter function, the host reads the field at param */
    void* setter;      /* NULL */
    intptr_t param;    /* byte offset of the field within the plug-in's data block */
    intptr_t reserved1;
    intptr_t reserved2;
    intptr_t reserved3;
} PropertyDefinition;

/* A getter of all bits set: the host reaches the property's field directly. */
#define kPropertyFieldAccess ((void*)(intptr_t)-1)

typedef void (*ClassLifecycleFunction)(HostObject);

typedef struct ClassDefinition {
    int32_t version; /* kPluginInterfaceVersion */
    const char* name;
    const char* superName; /* NULL */
    int32_t dataSize;      /* size of the plug-in's per-object data block */
    uintptr_t hostWord;    /* 0 in the plug-in's table; the host writes the data block's offset */
    ClassLifecycleFunction constructor;
    ClassLifecycleFunction destructor;
    PropertyDefinition* properties;
    int32_t propertyCount;
    MethodDefinition* methods;
    int32_t methodCount;
    EventDefinition* events;
    int32_t eventCount;
} ClassDefinition;

enum { kPluginInterfaceVersion = 9 };

/* Entry points the host hands out by name. */
typedef void (*RegisterPluginVersionFunction)(int32_t version);
typedef void (*PluginRegisterClassFunction)(ClassDefinition*);
typedef void (*PluginRegisterMethodFunction)(MethodDefinition*);
typedef void* (*GetEventInstanceFunction)(HostObject, uintptr_t eventHostWord);
typedef HostString (*REALBuildStringFunction)(const char* bytes, int32_t count);
typedef void (*REALSetStringEncodingFunction)(HostString, uint32_t encoding);
typedef void (*REALYieldToRBFunction)(void);

/* Entry points of the plug-in. */
typedef void (*REALPluginMainFunction)(HostResolver);
typedef HostString (*GlobalEncodeFunction)(HostString s, int32_t breakposition, HostString breakstring);
typedef HostString (*GlobalDecodeFunction)(HostString s);
typedef HostString (*ClassEncodeFunction)(HostObject, HostString s, int32_t breakposition, HostString breakstring);
typedef HostString (*ClassDecodeFunction)(HostObject, HostString s);

/* Event handlers a host program binds. Only the low byte of Working's result
 * counts: non-zero stops the run. */
typedef void (*StartEventHandler)(HostObject);
typedef int32_t (*WorkingEventHandler)(HostObject, double fraction);
typedef void (*FinishedEventHandler)(HostObject, int32_t wascanceled);

/* The plug-in's data block in every Base64KVZ object. dataSize is its size
 * and the Yield property's param is the offset of yieldFlag. */
typedef struct Base64ClassData {
    void* startEvent;
    void* finishedEvent;
    void* workingEvent;
    unsigned char yieldFlag; /* the property Yield: any non-zero value is true */
} Base64ClassData;

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Layout checks: natural alignment, no packing, for 4- and 8-byte pointers. */
#define KVZ_ABI_P ((size_t)sizeof(void*))
#ifdef __cplusplus
#define KVZ_ABI_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KVZ_ABI_CHECK(cond, msg) _Static_assert(cond, msg)
#endif
KVZ_ABI_CHECK(sizeof(void*) == 4 || sizeof(void*) == 8, "4- or 8-byte pointers only");
KVZ_ABI_CHECK(offsetof(HostStringRecord, length) == 4, "string length after references");
KVZ_ABI_CHECK(offsetof(HostStringRecord, data) == 8, "string data after length");
KVZ_ABI_CHECK(offsetof(MethodDefinition, declaration) == 2 * KVZ_ABI_P, "method declaration");
KVZ_ABI_CHECK(offsetof(MethodDefinition, flags) == 3 * KVZ_ABI_P, "method flags");
KVZ_ABI_CHECK(offsetof(EventDefinition, hostWord) == KVZ_ABI_P, "event host word");
KVZ_ABI_CHECK(sizeof(EventDefinition) == 2 * KVZ_ABI_P, "event record size");
KVZ_ABI_CHECK(offsetof(PropertyDefinition, flags) == 3 * KVZ_ABI_P, "property flags");
KVZ_ABI_CHECK(offsetof(PropertyDefinition, getter) == 4 * KVZ_ABI_P, "property getter");
KVZ_ABI_CHECK(offsetof(PropertyDefinition, param) == 6 * KVZ_ABI_P, "property param");
KVZ_ABI_CHECK(sizeof(PropertyDefinition) == 10 * KVZ_ABI_P, "property record size");
KVZ_ABI_CHECK(offsetof(ClassDefinition, name) == KVZ_ABI_P, "class name");
KVZ_ABI_CHECK(offsetof(ClassDefinition, dataSize) == 3 * KVZ_ABI_P, "class data size");
KVZ_ABI_CHECK(offsetof(ClassDefinition, hostWord) == 4 * KVZ_ABI_P, "class host word");
KVZ_ABI_CHECK(offsetof(ClassDefinition, constructor) == 5 * KVZ_ABI_P, "class constructor");
KVZ_ABI_CHECK(offsetof(ClassDefinition, properties) == 7 * KVZ_ABI_P, "class properties");
KVZ_ABI_CHECK(offsetof(ClassDefinition, methods) == 9 * KVZ_ABI_P, "class methods");
KVZ_ABI_CHECK(offsetof(ClassDefinition, events) == 11 * KVZ_ABI_P, "class events");
KVZ_ABI_CHECK(offsetof(ClassDefinition, eventCount) == 12 * KVZ_ABI_P, "class event count");
KVZ_ABI_CHECK(offsetof(Base64ClassData, finishedEvent) == KVZ_ABI_P, "data block finished");
KVZ_ABI_CHECK(offsetof(Base64ClassData, workingEvent) == 2 * KVZ_ABI_P, "data block working");
KVZ_ABI_CHECK(offsetof(Base64ClassData, yieldFlag) == 3 * KVZ_ABI_P, "data block yield flag");
KVZ_ABI_CHECK(sizeof(Base64ClassData) == 4 * KVZ_ABI_P, "data block size");
#undef KVZ_ABI_CHECK
#undef KVZ_ABI_P

#endif /* KVZ_ABI_HOST_ABI_H */
