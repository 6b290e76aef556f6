#include "command_line.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "c_escapes.h"

namespace kvzhost {
namespace {

struct CommandName {
    std::string_view name;
    Command command;
};
constexpr CommandName kCommands[] = {
    {"inspect", Command::Inspect},
    {"encode", Command::Encode},
    {"decode", Command::Decode},
};

// Which options each command takes.
struct Accepts {
    bool input = false;
    bool output = false;
    bool wrap = false;
    bool progress = false;
};

Accepts AcceptedBy(Command command) {
    switch (command) {
        case Command::Encode: return {true, true, true, true};
        case Command::Decode: return {true, true, false, true};
        default: return {};
    }
}

std::optional<int32_t> ParseWrap(std::string_view text) {
    int32_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

class Parser {
public:
    explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

    ParsedCommandLine Run() {
        CommandLine line;
        bool inputGiven = false;
        bool optionsEnded = false;
        for (next_ = 0; next_ < arguments_.size();) {
            const std::string argument = arguments_[next_++];
            if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
                if (line.command == Command::None && !optionsEnded) {
                    if (!SetCommand(argument, line)) return Fail("unknown command '" + argument + "'");
                    continue;
                }
                if (!AcceptedBy(line.command).input) return Fail("unexpected argument '" + argument + "'");
                if (inputGiven) return Fail("more than one input file ('" + argument + "')");
                inputGiven = true;
                line.input.standardInput = argument == "-";
                if (!line.input.standardInput) line.input.file = argument;
                continue;
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            if (!Option(argument, line)) return Fail(error_);
        }
        ParsedCommandLine parsed;
        parsed.command = line.command;
        parsed.line = std::move(line);
        return parsed;
    }

private:
    bool SetCommand(const std::string& name, CommandLine& line) {
        for (const auto& known : kCommands) {
            if (known.name == name) {
                line.command = known.command;
                command_ = known.command;
                return true;
            }
        }
        return false;
    }

    // Splits "--name=value" and "-xVALUE"; takes the value from the next word
    // when the option needs one and has none attached.
    bool Value(const std::string& argument, std::string_view name, std::string& value) {
        const std::string_view rest = std::string_view(argument).substr(name.size());
        if (!rest.empty()) {
            value = std::string(name.size() == 2 ? rest : rest.substr(1));
            return true;
        }
        if (next_ == arguments_.size()) {
            error_ = "option " + std::string(name) + " needs a value";
            return false;
        }
        value = arguments_[next_++];
        return true;
    }

    // True when `argument` is option `name`, alone, joined ("-w64") or with "=".
    static bool Is(const std::string& argument, std::string_view name) {
        if (argument.compare(0, name.size(), name) != 0) return false;
        if (argument.size() == name.size()) return true;
        return name.size() == 2 || argument[name.size()] == '=';
    }

    bool Option(const std::string& argument, CommandLine& line) {
        const Accepts accepts = AcceptedBy(line.command);
        std::string value;
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version" && line.command == Command::None) {
            line.version = true;
        } else if (Is(argument, "--plugin") && line.command != Command::None) {
            if (!Value(argument, "--plugin", value)) return false;
            if (value.empty()) return Reject("--plugin needs a path");
            line.plugin = value;
        } else if (accepts.output && (Is(argument, "-o") || Is(argument, "--output"))) {
            if (!Value(argument, argument.starts_with("--") ? "--output" : "-o", value)) return false;
            if (value.empty()) return Reject("-o needs a path");
            if (value != "-") line.output = value;
            else line.output.reset();
        } else if (accepts.wrap && (Is(argument, "-w") || Is(argument, "--wrap"))) {
            if (!Value(argument, argument.starts_with("--") ? "--wrap" : "-w", value)) return false;
            const auto wrap = ParseWrap(value);
            if (!wrap) return Reject("--wrap takes a whole number from 0 to 2147483647, not '" + value + "'");
            line.wrap = *wrap;
        } else if (accepts.wrap && Is(argument, "--break")) {
            if (!Value(argument, "--break", value)) return false;
            std::string why;
            auto bytes = ParseCEscapes(value, &why);
            if (!bytes) return Reject("--break '" + value + "': " + why);
            line.breakBytes = std::move(*bytes);
        } else if (accepts.progress && argument == "--progress") {
            line.progress = ProgressMode::On;
        } else if (accepts.progress && argument == "--no-progress") {
            line.progress = ProgressMode::Off;
        } else if (accepts.progress && argument == "--yield") {
            line.yield = true;
        } else {
            return Reject("unknown option '" + argument + "'");
        }
        return true;
    }

    bool Reject(std::string message) {
        error_ = std::move(message);
        return false;
    }

    ParsedCommandLine Fail(std::string message) const {
        ParsedCommandLine parsed;
        parsed.error = std::move(message);
        parsed.command = command_;
        return parsed;
    }

    const std::vector<std::string>& arguments_;
    std::size_t next_ = 0;
    Command command_ = Command::None;
    std::string error_;
};

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) { return Parser(arguments).Run(); }

}  // namespace kvzhost
