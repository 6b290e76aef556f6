/*
 * Loads a plug-in library into a host and accepts it only if it registers exactly the interface
 * this program was built against. LoadCheckedPlugin builds on LoadPlugin, looks at the host's own
 * problems, then has InterfaceDifferences compare versions, class, property and global methods.
 * The mismatches collect in one Differences object, in the order of the checks, and the first of
 * them becomes the error text.
 */
#include "plugin_check.h"

#include <cstddef>
#include <optional>

#include "abi/host_abi.h"
#include "abi/registered_declarations.h"

namespace kvzhost {
namespace {

constexpr const char* kClassName = KVZ_CLASS_NAME;
constexpr const char* kYieldProperty = KVZ_YIELD_PROPERTY_NAME;

// Must stay in the order of registration: entry i is compared with record i, so two swapped
// methods give two differences.
constexpr const char* kClassMethods[] = {
    KVZ_CLASS_ENCODE_DECLARATION,
    KVZ_CLASS_DECODE_DECLARATION,
    KVZ_CLASS_CLOSE_DECLARATION,
};
constexpr const char* kClassEvents[] = {
    KVZ_EVENT_START_DECLARATION,
    KVZ_EVENT_WORKING_DECLARATION,
    KVZ_EVENT_FINISHED_DECLARATION,
};
constexpr const char* kGlobalMethods[] = {
    KVZ_GLOBAL_ENCODE_DECLARATION,
    KVZ_GLOBAL_DECODE_DECLARATION,
};

// Tells a missing text (none) from an empty one ("") in messages.
std::string Quoted(const std::optional<std::string>& text) {
    return text ? "\"" + *text + "\"" : std::string("none");
}

class Differences {
public:
    void Add(std::string message) { messages_.push_back(std::move(message)); }

    // Compares a list of declarations (methods or events) with the expected one.
    template <typename Record, std::size_t N>
    void Declarations(const std::string& what, const std::vector<Record>& records, const char* const (&expected)[N]) {
        // The count is reported on its own, and the loop then covers the shorter of the two lists.
        // One record against 2 expected gives the count message and a check of entry 1.
        if (records.size() != N) {
            Add(what + ": " + std::to_string(records.size()) + " registered, expected " + std::to_string(N));
        }
        for (std::size_t i = 0; i < records.size() && i < N; ++i) {
            if (records[i].declaration != std::string_view(expected[i])) {
                Add(what + " " + std::to_string(i + 1) + " is declared " + Quoted(records[i].declaration) +
                    ", expected \"" + expected[i] + "\"");
            }
        }
    }

    std::vector<std::string> Take() { return std::move(messages_); }

private:
    std::vector<std::string> messages_;
};

// Carries on after a mismatch, so one pass reports all it can; only a property count other than 1
// cuts it short, because front() must have an entry.
void CheckClass(const standin::ClassRecord& record, Differences& found) {
    const std::string what = std::string("class ") + kClassName;
    if (record.version != kPluginInterfaceVersion) {
        found.Add(what + " has interface version " + std::to_string(record.version) + ", expected " +
                  std::to_string(kPluginInterfaceVersion));
    }
    if (record.superName) found.Add(what + " has superclass " + Quoted(record.superName) + ", expected none");
    // The size registered by the plug-in is an int32_t, hence the cast of sizeof before comparing.
    if (record.dataSize != static_cast<int32_t>(sizeof(Base64ClassData))) {
        found.Add(what + " has a data size of " + std::to_string(record.dataSize) + " bytes, expected " +
                  std::to_string(sizeof(Base64ClassData)));
    }
    if (record.constructor == nullptr) found.Add(what + " has no constructor");
    found.Declarations(what + " method", record.methods, kClassMethods);
    found.Declarations(what + " event", record.events, kClassEvents);
    if (record.properties.size() != 1) {
        found.Add(what + ": " + std::to_string(record.properties.size()) + " properties registered, expected 1");
        return;
    }
    const standin::PropertyRecord& yield = record.properties.front();
    if (yield.name != std::string_view(kYieldProperty) || yield.type != std::string_view(KVZ_YIELD_PROPERTY_TYPE)) {
        found.Add(what + " has property " + Quoted(yield.name) + " of type " + Quoted(yield.type) +
                  ", expected \"" KVZ_YIELD_PROPERTY_NAME "\" of type \"" KVZ_YIELD_PROPERTY_TYPE "\"");
    }
    // The property must be read straight from the data block, at the offset of yieldFlag; a getter
    // of any other kind is a difference even if the name and type match.
    if (yield.getter != kPropertyFieldAccess ||
        yield.param != static_cast<intptr_t>(offsetof(Base64ClassData, yieldFlag))) {
        found.Add(what + " property Yield is not the data block's yield flag");
    }
}

}  // namespace

// Tells failure by a null host, with the reason in the outcome. The places searched are added in
// brackets only when the location lists them.
LoadedPlugin LoadPlugin(const PluginLocation& location) {
    std::string error;
    // Inputs may be as large as a host string can hold: no second copy of
    // every string just to check that the plug-in left it alone.
    standin::Options options;
    options.checkStringBytes = false;
    LoadedPlugin loaded;
    loaded.host = standin::Host::Load(location.path.string(), options, &error);
    if (!loaded.host) {
        std::string message = "cannot load plug-in '" + location.path.string() +
                              "': " + (error.empty() ? "unknown reason" : error);
        if (!location.searched.empty()) message += " (" + location.searched + ")";
        loaded.outcome = Outcome::Failed(std::move(message));
    }
    return loaded;
}

// Returns either a host that passed both checks or a null host with a failed outcome, never a host
// together with a failure.
LoadedPlugin LoadCheckedPlugin(const PluginLocation& location) {
    LoadedPlugin loaded = LoadPlugin(location);
    if (!loaded.host) return loaded;
    const std::string path = location.path.string();
    std::string problem;
    // Registered() is consulted only if the host has no complaint of its own, so one message never
    // mixes the two kinds.
    if (!loaded.host->Problems().empty()) {
        problem = "plug-in '" + path + "' failed the host's checks: " + loaded.host->Problems().front();
    } else if (const auto differences = InterfaceDifferences(loaded.host->Registered()); !differences.empty()) {
        std::string more;
        // The count leaves out the difference already quoted: 4 in all read "(and 3 more)".
        if (differences.size() > 1) more = " (and " + std::to_string(differences.size() - 1) + " more)";
        problem = "plug-in '" + path + "' registers something unexpected: " + differences.front() + more;
    }
    if (!problem.empty()) {
        // Dropping the host here keeps callers from using a plug-in that was turned down;
        // `problem` is a separate string and survives.
        loaded.host.reset();
        loaded.outcome = Outcome::Failed(std::move(problem));
    }
    return loaded;
}

// An empty list means that the plug-in matches. The checks do not depend on one another, so a
// wrong version does not hide a wrong class or global method.
std::vector<std::string> InterfaceDifferences(const standin::Registration& registered) {
    Differences found;
    // The size is tested first, so front() is not reached on an empty list.
    if (registered.pluginVersions.size() != 1 || registered.pluginVersions.front() != kPluginInterfaceVersion) {
        std::string versions;
        for (const int32_t version : registered.pluginVersions) {
            versions += (versions.empty() ? "" : ", ") + std::to_string(version);
        }
        found.Add("interface version " + (versions.empty() ? std::string("never declared") : versions) +
                  ", expected " + std::to_string(kPluginInterfaceVersion) + " declared once");
    }
    if (registered.classes.size() != 1) {
        found.Add(std::to_string(registered.classes.size()) + " classes registered, expected 1 (" + kClassName +
                  ")");
    }
    if (!registered.classes.empty()) {
        const standin::ClassRecord& record = registered.classes.front();
        // Only a class of the expected name is looked at in detail; for another one the name alone
        // is reported.
        if (record.name != std::string_view(kClassName)) {
            found.Add("the class is named " + Quoted(record.name) + ", expected \"" + kClassName + "\"");
        } else {
            CheckClass(record, found);
        }
    }
    found.Declarations("global method", registered.globalMethods, kGlobalMethods);
    return found.Take();
}

}  // namespace kvzhost
