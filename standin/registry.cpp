/*
 * Copies the versions, classes and global methods a plug-in registers into a record and logs a
 * problem for what breaks the rules. The registration calls do their reading inside Guarded; a
 * class goes on to ReadClass, which takes in its property, method and event tables with the help
 * of Text, CountUsable and ReadMethod. A flawed definition is logged and still recorded, except
 * that a null one, or a table with an unusable count, is not read. ReadClass also writes the host
 * words back into the plug-in's own tables. The lookups search in registration order and give the
 * first match.
 */
#include "standin/registry.h"

#include <cstring>
#include <string>

namespace standin {

// Without a "(" find gives npos and substr takes the whole text. In "Close (x)" the cut at 6
// leaves "Close " and trimming gives "Close"; a text with only blanks before the "(" gives an
// empty name.
std::string DeclaredName(std::string_view declaration) {
    std::string_view name = declaration.substr(0, declaration.find('('));
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = name.find_last_not_of(" \t");
    return std::string(name.substr(first, last - first + 1));
}

std::optional<std::string> Registry::Text(const char* text, const std::string& what) {
    if (text == nullptr) return std::nullopt;
    // Looks one character past the limit, so that a text of exactly 4096 passes while 4097 means
    // too long or unterminated. The long text is reported and its first 4096 characters are kept.
    const std::size_t length = strnlen(text, kMaxTextLength + 1);
    if (length > kMaxTextLength) problems_.Add(what + ": text longer than " + std::to_string(kMaxTextLength));
    return std::string(text, length > kMaxTextLength ? kMaxTextLength : length);
}

// False means there is nothing to loop over, which need not be a problem: a count of 0 is fine,
// even with a null table, and is not reported, while -1 and 4097 are.
bool Registry::CountUsable(int32_t count, const void* table, const std::string& what) {
    if (count < 0 || count > kMaxTableEntries) {
        problems_.Add(what + ": count " + std::to_string(count) + " out of range");
        return false;
    }
    if (count > 0 && table == nullptr) {
        problems_.Add(what + ": count " + std::to_string(count) + " but no table");
        return false;
    }
    return count > 0;
}

// Gives a record whatever it finds, so that the indexes of a class's recorded methods match the
// plug-in's table. The definition must be a reference to the plug-in's own entry, because its
// address is kept.
MethodRecord Registry::ReadMethod(const MethodDefinition& definition, const std::string& what) {
    MethodRecord method;
    method.definition = &definition;
    method.function = definition.function;
    method.setter = definition.setter;
    method.flags = definition.flags;
    method.declaration = Text(definition.declaration, what + " declaration");
    if (!method.declaration) {
        problems_.Add(what + ": null declaration");
    } else {
        method.name = DeclaredName(*method.declaration);
        if (method.name.empty()) problems_.Add(what + ": declaration without a name");
    }
    if (method.function == nullptr) problems_.Add(what + " " + method.name + ": null entry point");
    if (method.setter != nullptr) problems_.Add(what + " " + method.name + ": setter is not null");
    if (method.flags != 0) problems_.Add(what + " " + method.name + ": flags are not 0");
    return method;
}

// The reader gets the definition by reference, so what it writes, such as the host words in
// ReadClass, lands in the plug-in's table.
template <typename Definition, typename Read>
void Registry::Guarded(const char* call, Definition* definition, Read read) noexcept {
    if (definition == nullptr) {
        problems_.Add(std::string(call) + ": null definition");
        return;
    }
    try {
        read(*definition);
    } catch (...) {
        problems_.Add(std::string(call) + ": out of memory");
    }
}

void Registry::OnPluginVersion(int32_t version) noexcept {
    Guarded("RegisterPluginVersion", &version, [this](int32_t v) {
        if (v != kPluginInterfaceVersion)
            problems_.Add("RegisterPluginVersion: version " + std::to_string(v) + ", expected " +
                          std::to_string(kPluginInterfaceVersion));
        record_.pluginVersions.push_back(v);
        record_.order.push_back({RegistrationKind::PluginVersion, record_.pluginVersions.size() - 1});
    });
}

void Registry::OnGlobalMethod(MethodDefinition* definition) noexcept {
    Guarded("PluginRegisterMethod", definition, [this](const MethodDefinition& d) {
        MethodRecord method = ReadMethod(d, "global method");
        // Looked up before the push, or the method would find itself. Nameless methods are left
        // out, since two of them would match on the empty name.
        if (!method.name.empty() && FindGlobalMethod(method.name) != nullptr)
            problems_.Add("global method " + method.name + ": registered twice");
        record_.globalMethods.push_back(std::move(method));
        record_.order.push_back({RegistrationKind::GlobalMethod, record_.globalMethods.size() - 1});
    });
}

void Registry::OnClass(ClassDefinition* definition) noexcept {
    Guarded("PluginRegisterClass", definition, [this](ClassDefinition& d) { ReadClass(d); });
}

void Registry::ReadClass(ClassDefinition& d) {
    ClassRecord cls;
    cls.definition = &d;
    cls.version = d.version;
    cls.name = Text(d.name, "class name");
    const std::string what = "class " + cls.name.value_or("(null)");
    if (!cls.name || cls.name->empty()) problems_.Add("PluginRegisterClass: null or empty class name");
    if (d.version != kPluginInterfaceVersion)
        problems_.Add(what + ": version " + std::to_string(d.version) + ", expected " +
                      std::to_string(kPluginInterfaceVersion));
    cls.superName = Text(d.superName, what + " superName");
    if (cls.superName) problems_.Add(what + ": superName is not null (the stand-in hosts no subclasses)");
    // The new class is not in the record yet, so a hit is an earlier one. The repeated class is
    // recorded too, but FindClass keeps answering the first.
    if (cls.name && FindClass(*cls.name) >= 0) problems_.Add(what + ": registered twice");
    cls.dataSize = d.dataSize;
    if (d.dataSize < 0 || d.dataSize > kMaxDataSize)
        problems_.Add(what + ": data size " + std::to_string(d.dataSize) + " out of range");
    if (freshTables_ && d.hostWord != 0) problems_.Add(what + ": hostWord is not 0 before registration");
    cls.constructor = d.constructor;
    cls.destructor = d.destructor;
    cls.propertyCount = d.propertyCount;
    cls.methodCount = d.methodCount;
    cls.eventCount = d.eventCount;

    // An unusable count leaves the vector empty while propertyCount keeps the plug-in's number, so
    // loops over the record must go by the vector's size.
    if (CountUsable(d.propertyCount, d.properties, what + " properties")) {
        for (int32_t i = 0; i < d.propertyCount; ++i) {
            const PropertyDefinition& p = d.properties[i];
            PropertyRecord property;
            property.definition = &p;
            property.group = Text(p.group, what + " property group");
            property.name = Text(p.name, what + " property name");
            property.type = Text(p.type, what + " property type");
            property.flags = p.flags;
            property.getter = p.getter;
            property.setter = p.setter;
            property.param = p.param;
            property.reserved1 = p.reserved1;
            property.reserved2 = p.reserved2;
            property.reserved3 = p.reserved3;
            const std::string where = what + " property " + property.name.value_or("(null)");
            if (!property.name) problems_.Add(where + ": null name");
            if (!property.type) problems_.Add(where + ": null type");
            if (p.reserved1 != 0 || p.reserved2 != 0 || p.reserved3 != 0)
                problems_.Add(where + ": reserved fields are not 0");
            // The param is a data block offset only for field access; with an accessor function it
            // is recorded unchecked.
            if (p.getter == kPropertyFieldAccess && (p.param < 0 || p.param >= d.dataSize))
                problems_.Add(where + ": field at " + std::to_string(p.param) + " outside the data block");
            cls.properties.push_back(std::move(property));
        }
    }
    if (CountUsable(d.methodCount, d.methods, what + " methods")) {
        for (int32_t i = 0; i < d.methodCount; ++i) {
            MethodRecord method = ReadMethod(d.methods[i], what + " method " + std::to_string(i));
            if (!method.name.empty() && FindMethod(cls, method.name) != nullptr)
                problems_.Add(what + ": two methods named " + method.name);
            cls.methods.push_back(std::move(method));
        }
    }
    if (CountUsable(d.eventCount, d.events, what + " events")) {
        for (int32_t i = 0; i < d.eventCount; ++i) {
            EventDefinition& e = d.events[i];
            EventRecord event;
            event.definition = &e;
            event.declaration = Text(e.declaration, what + " event declaration");
            if (!event.declaration) {
                problems_.Add(what + " event " + std::to_string(i) + ": null declaration");
            } else {
                event.name = DeclaredName(*event.declaration);
            }
            if (freshTables_ && e.hostWord != 0) problems_.Add(what + " event " + event.name + ": hostWord is not 0 before registration");
            // The counter runs on across classes, so no two events in this registry share a word:
            // a first class with two events gets 0x5100 and 0x5110, and the next class starts at
            // 0x5120. An event with a null declaration gets one too.
            event.hostWord = nextEventWord_;
            nextEventWord_ += kEventWordStep;
            e.hostWord = event.hostWord;
            cls.events.push_back(std::move(event));
        }
    }
    cls.hostWord = kDataBlockOffset;
    d.hostWord = cls.hostWord;
    record_.classes.push_back(std::move(cls));
    record_.order.push_back({RegistrationKind::Class, record_.classes.size() - 1});
}

std::ptrdiff_t Registry::FindClass(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < record_.classes.size(); ++i)
        if (record_.classes[i].name && *record_.classes[i].name == name) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// The pointer leads into the vector, so a later registration may leave it dangling; FindClass
// avoids this by giving an index.
const MethodRecord* Registry::FindGlobalMethod(std::string_view name) const noexcept {
    for (const MethodRecord& method : record_.globalMethods)
        if (method.name == name) return &method;
    return nullptr;
}

// Takes the class as an argument, so that ReadClass can search one that is not in the record yet.
const MethodRecord* Registry::FindMethod(const ClassRecord& cls, std::string_view name) noexcept {
    for (const MethodRecord& method : cls.methods)
        if (method.name == name) return &method;
    return nullptr;
}

const EventRecord* Registry::FindEvent(const ClassRecord& cls, uintptr_t hostWord) noexcept {
    for (const EventRecord& event : cls.events)
        if (event.hostWord == hostWord) return &event;
    return nullptr;
}

const PropertyRecord* Registry::FindProperty(const ClassRecord& cls, std::string_view name) noexcept {
    // A property with a null name is never matched, not even by an empty name.
    for (const PropertyRecord& property : cls.properties)
        if (property.name && *property.name == name) return &property;
    return nullptr;
}

}  // namespace standin
