/*
 * Compares what a plug-in registered with the one interface kvzhost can call and describes each
 * mismatch in words. InterfaceDifferences checks the version, the class and the global methods in
 * turn, handing a class of the right name to CheckClass. The checks add to one Differences
 * collector and carry on after a mismatch, so a single run can report several.
 */
#include "expected_interface.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace kvzhost {
namespace {

constexpr int32_t kInterfaceVersion = kPluginInterfaceVersion;

// These tables are compared by position and character for character, so order, case and spacing
// count, down to the missing space after a comma in the global encode declaration.
constexpr const char* kClassMethods[] = {
    "EncodeBase64(s as string, breakposition as integer, breakstring as string) as string",
    "DecodeBase64(s as string) as string",
    "Close",
};
constexpr const char* kClassEvents[] = {
    "Start",
    "Working(percent as double) as boolean",
    "Finished(wascanceled as boolean)",
};
constexpr const char* kGlobalMethods[] = {
    "EncodeBase64KVZ(s as string,breakposition as integer, breakstring as string) as string",
    "DecodeBase64KVZ(s as string) as string",
};

// The word none has no quotation marks, which tells an absent text from one that reads "none".
std::string Quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("none");
}

class Differences {
public:
    void Add(std::string message) { messages_.push_back(std::move(message)); }

    // Compares a list of declarations (methods or events) with the expected one.
    template <typename Record, std::size_t N>
    void Declarations(const std::string& what, const std::vector<Record>& records, const char* const (&expected)[N]) {
        // N comes from the table itself, so adding an entry there also changes the expected count.
        if (records.size() != N) {
            Add(what + ": " + std::to_string(records.size()) + " registered, expected " + std::to_string(N));
        }
        // Only positions present in both lists are compared. If the first of three methods is
        // missing, the other two move up and mismatch as well, giving three messages in all.
        for (std::size_t i = 0; i < records.size() && i < N; ++i) {
            if (records[i].declaration != std::string_view(expected[i])) {
                Add(what + " " + std::to_string(i + 1) + " is declared " + Quoted(records[i].declaration) +
                    ", expected \"" + expected[i] + "\"");
            }
        }
    }

    // Empties the collector, so it is called once, after the last check.
    std::vector<std::string> Take() { return std::move(messages_); }

private:
    std::vector<std::string> messages_;
};

void CheckClass(const standin::ClassRecord& record, Differences& found) {
    const std::string what = std::string("class ") + kClassName;
    if (record.version != kInterfaceVersion) {
        found.Add(what + " has interface version " + std::to_string(record.version) + ", expected " + std::to_string(kInterfaceVersion));
    }
    if (record.superName) found.Add(what + " has superclass " + Quoted(record.superName) + ", expected none");
    // The size is checked against the same struct that gives the yield flag's offset below.
    if (record.dataSize != static_cast<int32_t>(sizeof(Base64ClassData))) {
        found.Add(what + " has a data size of " + std::to_string(record.dataSize) + " bytes, expected " +
                  std::to_string(sizeof(Base64ClassData)));
    }
    if (record.constructor == nullptr) found.Add(what + " has no constructor");
    found.Declarations(what + " method", record.methods, kClassMethods);
    found.Declarations(what + " event", record.events, kClassEvents);
    if (record.properties.size() != 1) {
        found.Add(what + ": " + std::to_string(record.properties.size()) + " properties registered, expected 1");
        // With no property there is no front() to read, and with several it is unclear which to
        // judge, so the count is the last message.
        return;
    }
    const standin::PropertyRecord& yield = record.properties.front();
    if (yield.name != std::string_view(kYieldProperty) || yield.type != std::string_view("Boolean")) {
        found.Add(what + " has property " + Quoted(yield.name) + " of type " + Quoted(yield.type) +
                  ", expected \"Yield\" of type \"Boolean\"");
    }
    // Both parts must match: the getter marks direct field access, and param is the byte offset of
    // yieldFlag in the data block.
    if (yield.getter != kPropertyFieldAccess ||
        yield.param != static_cast<intptr_t>(offsetof(Base64ClassData, yieldFlag))) {
        found.Add(what + " property Yield is not the data block's yield flag");
    }
}

}  // namespace

std::vector<std::string> InterfaceDifferences(const standin::Registration& registered) {
    Differences found;
    // The size test comes first and guards front() against an empty list. A second declaration is
    // a mismatch even if it repeats the right version.
    if (registered.pluginVersions.size() != 1 || registered.pluginVersions.front() != kInterfaceVersion) {
        std::string versions;
        for (const int32_t version : registered.pluginVersions) {
            // Joins the versions for the message: 8 and then 7 read "8, 7".
            versions += (versions.empty() ? "" : ", ") + std::to_string(version);
        }
        found.Add("interface version " + (versions.empty() ? std::string("never declared") : versions) +
                  ", expected 9 declared once");
    }
    if (registered.classes.size() != 1) {
        found.Add(std::to_string(registered.classes.size()) + " classes registered, expected 1 (" + kClassName +
                  ")");
    }
    // With more than one class the first is still examined; with none, the count message above is
    // enough.
    if (!registered.classes.empty()) {
        const standin::ClassRecord& record = registered.classes.front();
        if (record.name != std::string_view(kClassName)) {
            // A class of another name gets this one message and is not compared in detail.
            found.Add("the class is named " + Quoted(record.name) + ", expected \"" + kClassName + "\"");
        } else {
            CheckClass(record, found);
        }
    }
    found.Declarations("global method", registered.globalMethods, kGlobalMethods);
    return found.Take();
}

}  // namespace kvzhost
