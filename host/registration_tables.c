/* The registration tables of the plug-in. The host keeps pointers into them
 * and writes their host-owned words in place, so they are writable and live as
 * long as the library. Every field is a constant initializer. */
#include <stddef.h>

#include "abi/registered_declarations.h"
#include "host/entry_points.h"

static PropertyDefinition classProperties[] = {
    {NULL, KVZ_YIELD_PROPERTY_NAME, KVZ_YIELD_PROPERTY_TYPE, 0, kPropertyFieldAccess, NULL, (intptr_t)offsetof(Base64ClassData, yieldFlag), 0, 0, 0},
};

static MethodDefinition classMethods[] = {
    {(void*)Base64KVZEncodeBase64, NULL, KVZ_CLASS_ENCODE_DECLARATION, 0},
    {(void*)Base64KVZDecodeBase64, NULL, KVZ_CLASS_DECODE_DECLARATION, 0},
    {(void*)Base64KVZNothing, NULL, KVZ_CLASS_CLOSE_DECLARATION, 0},
};

EventDefinition kvzBase64KVZEvents[kBase64KVZEventCount] = {
    [kBase64KVZEventStart] = {KVZ_EVENT_START_DECLARATION, 0},
    [kBase64KVZEventWorking] = {KVZ_EVENT_WORKING_DECLARATION, 0},
    [kBase64KVZEventFinished] = {KVZ_EVENT_FINISHED_DECLARATION, 0},
};

/* A host's own class record may run longer than the fields filled in here;
 * the zeroed words after them are what such a host reads for the rest. */
static struct {
    ClassDefinition definition;
    uintptr_t zeroTail[16];
} classRegistration = {
    {
        kPluginInterfaceVersion,
        KVZ_CLASS_NAME,
        NULL,
        (int32_t)sizeof(Base64ClassData),
        0,
        Base64KVZConstructor,
        Base64KVZNothing,
        classProperties,
        (int32_t)(sizeof classProperties / sizeof classProperties[0]),
        classMethods,
        (int32_t)(sizeof classMethods / sizeof classMethods[0]),
        kvzBase64KVZEvents,
        kBase64KVZEventCount,
    },
    {0},
};

ClassDefinition* const kvzBase64KVZClass = &classRegistration.definition;

MethodDefinition kvzGlobalMethods[kGlobalMethodCount] = {
    {(void*)EncodeBase64KVZ, NULL, KVZ_GLOBAL_ENCODE_DECLARATION, 0},
    {(void*)DecodeBase64KVZ, NULL, KVZ_GLOBAL_DECODE_DECLARATION, 0},
};
