// The class with its members and then the global methods, in the order they
// arrived, and any complaints the host recorded.

#include "inspect.h"

#include <optional>
#include <string>

#include "codec/kernel_choice.h"
#include "files.h"
#include "plugin_check.h"
#include "plugin_location.h"

namespace kvzhost {
namespace {

// RunInspect loads the plug-in, builds the whole listing in one string and writes it in a single
// call, before any recorded problem turns the outcome into a failure. Class adds one block for
// each registered class, using Declarations and PropertyLine for the members. Optional texts pass
// through Text, which escapes them for display or puts a placeholder where there is none.
std::string Text(const std::optional<std::string>& text, const char* absent) {
    return text ? EscapeForDisplay(*text) : absent;
}

// "methods (3):" with the count the plug-in gave, and the entries read.
template <typename Record>
void Declarations(std::string& out, const char* indent, const char* heading, int32_t count,
                  const std::vector<Record>& records) {
    out += std::string(indent) + heading + " (" + std::to_string(count) + "):\n";
    for (const auto& record : records) {
        out += std::string(indent) + "  " + Text(record.declaration, "(no declaration)") + "\n";
    }
}

std::string PropertyLine(const standin::PropertyRecord& property) {
    std::string line = Text(property.name, "(no name)") + " as " + Text(property.type, "(no type)");
    // Compared with the field marker first: only in that case is param printed, as an offset. Any
    // other non-zero getter is listed as a function.
    if (property.getter == kPropertyFieldAccess) {
        line += " (field at offset " + std::to_string(property.param) + " of the data block)";
    } else {
        line += property.getter ? " (getter function)" : " (no getter)";
    }
    if (property.setter) line += " (setter function)";
    if (property.group) line += " (group " + EscapeForDisplay(*property.group) + ")";
    return line;
}

void Class(std::string& out, const standin::ClassRecord& record) {
    out += "class " + Text(record.name, "(no name)") + "\n";
    out += "  interface version: " + std::to_string(record.version) + "\n";
    out += "  superclass: " + Text(record.superName, "none") + "\n";
    out += "  data size: " + std::to_string(record.dataSize) + " bytes\n";
    Declarations(out, "  ", "methods", record.methodCount, record.methods);
    Declarations(out, "  ", "events", record.eventCount, record.events);
    // Like the two headings above, this shows the record's own count rather than the size of the
    // list, so the number can differ from the entries printed below it.
    out += "  properties (" + std::to_string(record.propertyCount) + "):\n";
    for (const auto& property : record.properties) out += "    " + PropertyLine(property) + "\n";
}

}  // namespace

Outcome RunInspect(const CommandLine& line) {
    const PluginLocation location = LocatePlugin(line.plugin);
    const std::filesystem::path& path = location.path;
    const LoadedPlugin loaded = LoadPlugin(location);
    // Without a host there is nothing to list: the loader's outcome is passed on and standard
    // output stays untouched.
    if (!loaded.host) return loaded.outcome;
    const auto& host = loaded.host;
    // A reference into the host, as is `problems` below, so `loaded` has to stay in scope until
    // the listing is finished.
    const standin::Registration& registered = host->Registered();

    std::string out = "plug-in: ";
    out += path.string() + "\n";
    out += "interface version:";
    if (registered.pluginVersions.empty()) out += " none declared";
    // Versions 1 and 2 would give "interface version: 1 2".
    for (const int32_t version : registered.pluginVersions) {
        out += ' ';
        out += std::to_string(version);
    }
    out += "\n";
    // The plug-in registers nothing that tells which loops it runs: the set
    // named is the one kvzhost's own codec chooses, labelled as such.
    out += "kvzhost's kernel set on this processor (not read from the plug-in): ";
    out += kvz::Base64KernelSetName();
    out += "\n";
    for (const auto& record : registered.classes) Class(out, record);
    // Global methods come without a separate count, so the heading takes the size of the list.
    Declarations(out, "", "global methods", static_cast<int32_t>(registered.globalMethods.size()),
                 registered.globalMethods);

    const auto& problems = host->Problems();
    if (problems.empty()) {
        out += "problems: none\n";
    } else {
        out += "problems (" + std::to_string(problems.size()) + "):\n";
        for (const auto& problem : problems) out += "  " + EscapeForDisplay(problem) + "\n";
    }
    // A write that does not end as done is returned first, ahead of any problems the host found.
    if (Outcome written = WriteStandardOutput(out); !written.IsDone()) return written;
    if (!problems.empty()) {
        return Outcome::Failed("the stand-in host found " + std::to_string(problems.size()) + " problem(s) in '" +
                               path.string() + "'");
    }
    return Outcome::Done();
}

}  // namespace kvzhost
