/* What the plug-in registers, word for word: its class's name, the
 * declarations of the class's methods and events and its one property, and
 * the declarations of its global methods. The plug-in's registration tables
 * (host/registration_tables.c) are built from these, and a host program that
 * checks a loaded plug-in (kvzhost) compares what was registered with them,
 * so that each is written once. The names to call a method by are the words
 * before "(" in its declaration, also here: C++ checks at compile time that
 * each is (below).
 *
 * Plain string literals, for C and C++ alike, usable in constant
 * initializers. */
#ifndef KVZ_ABI_REGISTERED_DECLARATIONS_H
#define KVZ_ABI_REGISTERED_DECLARATIONS_H

#define KVZ_CLASS_NAME "Base64KVZ"

/* The class's methods, in the order they are registered. */
#define KVZ_CLASS_ENCODE_NAME "EncodeBase64"
#define KVZ_CLASS_ENCODE_DECLARATION \
    "EncodeBase64(s as string, breakposition as integer, breakstring as string) as string"
#define KVZ_CLASS_DECODE_NAME "DecodeBase64"
#define KVZ_CLASS_DECODE_DECLARATION "DecodeBase64(s as string) as string"
#define KVZ_CLASS_CLOSE_DECLARATION "Close"

/* The class's events, in the order they are registered. */
#define KVZ_EVENT_START_DECLARATION "Start"
#define KVZ_EVENT_WORKING_DECLARATION "Working(percent as double) as boolean"
#define KVZ_EVENT_FINISHED_DECLARATION "Finished(wascanceled as boolean)"

/* The class's one property: its name and type. */
#define KVZ_YIELD_PROPERTY_NAME "Yield"
#define KVZ_YIELD_PROPERTY_TYPE "Boolean"

/* The global methods, in the order they are registered (the encoder's
 * declaration has no blank after its first comma, as registered). */
#define KVZ_GLOBAL_ENCODE_NAME "EncodeBase64KVZ"
#define KVZ_GLOBAL_ENCODE_DECLARATION \
    "EncodeBase64KVZ(s as string,breakposition as integer, breakstring as string) as string"
#define KVZ_GLOBAL_DECODE_NAME "DecodeBase64KVZ"
#define KVZ_GLOBAL_DECODE_DECLARATION "DecodeBase64KVZ(s as string) as string"

#ifdef __cplusplus
namespace kvz::abi {
/* Whether the declaration begins with the name and "(" right after it. */
constexpr bool DeclarationNames(const char* declaration, const char* name) {
    while (*name != '\0' && *declaration == *name) {
        ++declaration;
        ++name;
    }
    return *name == '\0' && *declaration == '(';
}
}  // namespace kvz::abi
static_assert(kvz::abi::DeclarationNames(KVZ_CLASS_ENCODE_DECLARATION, KVZ_CLASS_ENCODE_NAME),
              "a method's name is the word before \"(\" in its declaration");
static_assert(kvz::abi::DeclarationNames(KVZ_CLASS_DECODE_DECLARATION, KVZ_CLASS_DECODE_NAME),
              "a method's name is the word before \"(\" in its declaration");
static_assert(kvz::abi::DeclarationNames(KVZ_GLOBAL_ENCODE_DECLARATION, KVZ_GLOBAL_ENCODE_NAME),
              "a method's name is the word before \"(\" in its declaration");
static_assert(kvz::abi::DeclarationNames(KVZ_GLOBAL_DECODE_DECLARATION, KVZ_GLOBAL_DECODE_NAME),
              "a method's name is the word before \"(\" in its declaration");
#endif

#endif
