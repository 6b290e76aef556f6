/* The plug-in's entry points as the host calls them: C-convention functions
 * whose addresses go into the registration tables (host/registration_tables.c).
 * Written in C as well as C++ so that the tables can be constant data: nothing
 * of the plug-in's runs when the library is loaded. */
#ifndef KVZ_HOST_ENTRY_POINTS_H
#define KVZ_HOST_ENTRY_POINTS_H

#include "abi/host_abi.h"

#ifdef __cplusplus
#define KVZ_NOEXCEPT noexcept
extern "C" {
#else
#define KVZ_NOEXCEPT
#endif

/* The global methods (host/global_methods.cpp). */
HostString EncodeBase64KVZ(HostString s, int32_t breakposition, HostString breakstring) KVZ_NOEXCEPT;
HostString DecodeBase64KVZ(HostString s) KVZ_NOEXCEPT;

/* The class Base64KVZ (host/base64_class.cpp). */
void Base64KVZConstructor(HostObject object) KVZ_NOEXCEPT;
/* The destructor and Close: an object holds nothing to let go of. */
void Base64KVZNothing(HostObject object) KVZ_NOEXCEPT;
HostString Base64KVZEncodeBase64(HostObject object, HostString s, int32_t breakposition,
                                 HostString breakstring) KVZ_NOEXCEPT;
HostString Base64KVZDecodeBase64(HostObject object, HostString s) KVZ_NOEXCEPT;

/* The registration tables (host/registration_tables.c). The host writes their
 * host-owned words at registration. */
enum { kBase64KVZEventStart, kBase64KVZEventWorking, kBase64KVZEventFinished, kBase64KVZEventCount };
enum { kGlobalMethodCount = 2 };
extern ClassDefinition* const kvzBase64KVZClass;
extern EventDefinition kvzBase64KVZEvents[kBase64KVZEventCount];
extern MethodDefinition kvzGlobalMethods[kGlobalMethodCount];

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KVZ_HOST_ENTRY_POINTS_H */
