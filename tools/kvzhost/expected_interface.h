// What kvzhost relies on before it calls into a plug-in: the registration of
// KVZBase64Plugin, exactly. kvzhost calls the entry points with the C types
// that these declarations stand for, so any difference (a missing method, a
// changed declaration, another data block) makes the plug-in unusable here.
#pragma once

#include <string>
#include <vector>

#include "standin/standin.h"

namespace kvzhost {

inline constexpr const char* kClassName = "Base64KVZ";
inline constexpr const char* kClassEncode = "EncodeBase64";
inline constexpr const char* kClassDecode = "DecodeBase64";
inline constexpr const char* kGlobalEncode = "EncodeBase64KVZ";
inline constexpr const char* kGlobalDecode = "DecodeBase64KVZ";
inline constexpr const char* kYieldProperty = "Yield";

// Every way in which `registered` differs from the expected registration, as
// readable messages; empty when it matches.
std::vector<std::string> InterfaceDifferences(const standin::Registration& registered);

}  // namespace kvzhost
