/* A plug-in that loads fine but does not register what kvzhost expects.
 *
 *   default:     the right shape with a few declarations changed: a double
 *                blank in the global encode, a class method renamed, the
 *                global decode missing.
 *   ODD_BROKEN:  interface version 8 and a method without a declaration,
 *                which the stand-in host itself reports as problems.
 *
 * Its entry points do nothing: kvzhost must refuse the plug-in before it
 * calls any of them. */
#include <stddef.h>

#include "abi/host_abi.h"

static HostString Nothing(void) { return NULL; }
static void NoObjectWork(HostObject object) { (void)object; }

#ifdef ODD_BROKEN
enum { kOddVersion = 8 };
#define ODD_GLOBAL_DECLARATION NULL
#else
enum { kOddVersion = kPluginInterfaceVersion };
#define ODD_GLOBAL_DECLARATION "EncodeBase64KVZ(s  as string,breakposition as integer, breakstring as string) as string"
#endif

static MethodDefinition classMethods[] = {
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
static ClassDefinition oddClass = {
    kOddVersion, "Base64KVZ", NULL, (int32_t)sizeof(Base64ClassData), 0, NoObjectWork, NoObjectWork,
    classProperties, 1, classMethods, 3, classEvents, 3,
};
static MethodDefinition globalMethods[] = {
    {(void*)Nothing, NULL, ODD_GLOBAL_DECLARATION, 0},
};

#if defined(_WIN32)
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
void REALPluginMain(HostResolver resolver) {
    ((RegisterPluginVersionFunction)resolver("RegisterPluginVersion"))(kOddVersion);
    ((PluginRegisterClassFunction)resolver("PluginRegisterClass"))(&oddClass);
    ((PluginRegisterMethodFunction)resolver("PluginRegisterMethod"))(&globalMethods[0]);
}
