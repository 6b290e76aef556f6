/* The binary contract between the plug-in and any host that loads it.
 *
 * Plain C records and C-convention function types, shared by the plug-in
 * (host/) and by our stand-in host (standin/). Nothing here belongs to either
 * side: fields, their order and their types are fixed, so that a host built
 * from the same contract can load the plug-in.
 *
 * One contract for 32- and 64-bit hosts. A host loads the build of its own
 * width: the Win32 DLL into a 32-bit Windows process, the Win64 DLL into a
 * 64-bit one, the Linux library (x86-64, ARM64) into a 64-bit process.
 *  - Pointers, function pointers and the words (intptr_t, uintptr_t: the
 *    hostWord fields, a property's param) are as wide as the process's
 *    pointers: 4 bytes or 8.
 *  - Counts, lengths, the break position, flags, the version and Finished's
 *    wascanceled stay 32-bit (int32_t, uint32_t) at both widths; a string
 *    still holds at most 2^31 - 1 bytes. Working's fraction is a double.
 *  - Records keep their natural alignment: on 64 bits a 32-bit field before
 *    a pointer is followed by 4 bytes of padding, whose value nobody reads.
 *  - Every function is called with the platform's one C convention: cdecl on
 *    32-bit Windows; on 64-bit Windows the x64 convention (the first four
 *    arguments in RCX, RDX, R8, R9, or XMM0-XMM3 for a double, by position,
 *    so Working's fraction arrives in XMM1; 32 bytes of shadow space from the
 *    caller); System V on Linux x86-64, AAPCS64 on ARM64. A 32-bit argument
 *    or result uses the low 32 bits of its register; the rest is not read.
 * The layout checks at the end pin every offset and size for both widths.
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

/* Layout checks: natural alignment, no packing. Each line gives a field's
 * offset (or a record's size) with 4-byte pointers, then with 8-byte ones. */
#ifdef __cplusplus
#define KVZ_ABI_CHECK(cond, msg) static_assert(cond, msg)
#else
#define KVZ_ABI_CHECK(cond, msg) _Static_assert(cond, msg)
#endif
KVZ_ABI_CHECK(sizeof(void*) == 4 || sizeof(void*) == 8, "4- or 8-byte pointers only");
KVZ_ABI_CHECK(sizeof(intptr_t) == sizeof(void*) && sizeof(uintptr_t) == sizeof(void*), "words are pointer-sized");
#define KVZ_ABI_WIDTH(at32, at64) ((size_t)(sizeof(void*) == 4 ? (at32) : (at64)))
#define KVZ_ABI_OFFSET(type, field, at32, at64) \
    KVZ_ABI_CHECK(offsetof(type, field) == KVZ_ABI_WIDTH(at32, at64), "offset of " #type "." #field)
#define KVZ_ABI_SIZE(type, size32, size64) KVZ_ABI_CHECK(sizeof(type) == KVZ_ABI_WIDTH(size32, size64), "size of " #type)

KVZ_ABI_OFFSET(HostStringRecord, references, 0, 0);
KVZ_ABI_OFFSET(HostStringRecord, length, 4, 4);
KVZ_ABI_OFFSET(HostStringRecord, data, 8, 8);
KVZ_ABI_SIZE(HostStringRecord, 12, 16);

KVZ_ABI_OFFSET(MethodDefinition, function, 0, 0);
KVZ_ABI_OFFSET(MethodDefinition, setter, 4, 8);
KVZ_ABI_OFFSET(MethodDefinition, declaration, 8, 16);
KVZ_ABI_OFFSET(MethodDefinition, flags, 12, 24);
KVZ_ABI_SIZE(MethodDefinition, 16, 32);

KVZ_ABI_OFFSET(EventDefinition, declaration, 0, 0);
KVZ_ABI_OFFSET(EventDefinition, hostWord, 4, 8);
KVZ_ABI_SIZE(EventDefinition, 8, 16);

KVZ_ABI_OFFSET(PropertyDefinition, group, 0, 0);
KVZ_ABI_OFFSET(PropertyDefinition, name, 4, 8);
KVZ_ABI_OFFSET(PropertyDefinition, type, 8, 16);
KVZ_ABI_OFFSET(PropertyDefinition, flags, 12, 24);
KVZ_ABI_OFFSET(PropertyDefinition, getter, 16, 32);
KVZ_ABI_OFFSET(PropertyDefinition, setter, 20, 40);
KVZ_ABI_OFFSET(PropertyDefinition, param, 24, 48);
KVZ_ABI_OFFSET(PropertyDefinition, reserved1, 28, 56);
KVZ_ABI_OFFSET(PropertyDefinition, reserved2, 32, 64);
KVZ_ABI_OFFSET(PropertyDefinition, reserved3, 36, 72);
KVZ_ABI_SIZE(PropertyDefinition, 40, 80);

KVZ_ABI_OFFSET(ClassDefinition, version, 0, 0);
KVZ_ABI_OFFSET(ClassDefinition, name, 4, 8);
KVZ_ABI_OFFSET(ClassDefinition, superName, 8, 16);
KVZ_ABI_OFFSET(ClassDefinition, dataSize, 12, 24);
KVZ_ABI_OFFSET(ClassDefinition, hostWord, 16, 32);
KVZ_ABI_OFFSET(ClassDefinition, constructor, 20, 40);
KVZ_ABI_OFFSET(ClassDefinition, destructor, 24, 48);
KVZ_ABI_OFFSET(ClassDefinition, properties, 28, 56);
KVZ_ABI_OFFSET(ClassDefinition, propertyCount, 32, 64);
KVZ_ABI_OFFSET(ClassDefinition, methods, 36, 72);
KVZ_ABI_OFFSET(ClassDefinition, methodCount, 40, 80);
KVZ_ABI_OFFSET(ClassDefinition, events, 44, 88);
KVZ_ABI_OFFSET(ClassDefinition, eventCount, 48, 96);
KVZ_ABI_SIZE(ClassDefinition, 52, 104);

KVZ_ABI_OFFSET(Base64ClassData, startEvent, 0, 0);
KVZ_ABI_OFFSET(Base64ClassData, finishedEvent, 4, 8);
KVZ_ABI_OFFSET(Base64ClassData, workingEvent, 8, 16);
KVZ_ABI_OFFSET(Base64ClassData, yieldFlag, 12, 24);
KVZ_ABI_SIZE(Base64ClassData, 16, 32);

#undef KVZ_ABI_SIZE
#undef KVZ_ABI_OFFSET
#undef KVZ_ABI_WIDTH
#undef KVZ_ABI_CHECK

#endif /* KVZ_ABI_HOST_ABI_H */
