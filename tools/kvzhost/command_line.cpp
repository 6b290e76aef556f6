/*
 * Turns the argument list into a CommandLine, or into an error text with the command it belongs
 * to. ParseCommandLine takes off a leading command word, AddOptions registers what that command
 * accepts, CLI11 fills a Given with the raw values, and Build checks them and lays them over the
 * CommandLine defaults. Errors from CLI11 and from Build both end as ParsedCommandLine::error,
 * with no line set.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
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

// The whole text must be a number: "76x" stops early at the x, "2147483648" overflows, and "-1" is
// negative, so each gives nullopt. An empty text or a leading space or plus sign fails too.
std::optional<int32_t> ParseWrap(std::string_view text) {
    int32_t value = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// What the options of one command line hold before they are checked.
struct Given {
    bool help = false;
    bool version = false;
    bool decode = false;
    bool ignoreGarbage = false;
    bool mime = false;
    bool progress = false;
    bool noProgress = false;
    bool yield = false;
    bool strict = false;
    std::vector<std::string> files;
    // The wrap width stays text here so that ParseWrap, and not CLI11, decides what is a valid
    // number and how the error reads.
    std::optional<std::string> plugin, output, wrap, breakText;
};

// The options `command` takes (None: base64's form, which takes them all).
void AddOptions(CLI::App& app, Command command, Given& given) {
    const bool coding = command != Command::Inspect;
    const bool encoding = command == Command::Encode || command == Command::None;
    const bool decoding = command == Command::Decode || command == Command::None;
    app.add_flag("-h,--help", given.help);
    app.add_flag("--version", given.version);
    app.add_option("--plugin", given.plugin);
    // Inspect stops here, so CLI11 rejects a file or a coding option given to it as an unexpected
    // argument.
    if (!coding) return;
    app.add_option("files", given.files);
    app.add_option("-o,--output", given.output);
    app.add_flag("--progress", given.progress);
    app.add_flag("--no-progress", given.noProgress);
    app.add_flag("--yield", given.yield);
    // Offered in base64's form alone, as a command word has already fixed the direction.
    if (command == Command::None) app.add_flag("-d,--decode", given.decode);
    if (encoding) {
        app.add_option("-w,--wrap", given.wrap);
        app.add_option("--break", given.breakText);
        app.add_flag("--mime", given.mime);
    }
    if (decoding) {
        app.add_flag("-i,--ignore-garbage", given.ignoreGarbage);
        app.add_flag("--strict", given.strict);
    }
}

class Rejected {
public:
    explicit Rejected(std::string why) : why(std::move(why)) {}
    std::string why;
};

CommandLine Build(Command command, const Given& given) {
    CommandLine line;
    line.command = command;
    line.help = given.help;
    line.version = given.version;
    if (given.plugin) {
        if (given.plugin->empty()) throw Rejected("--plugin needs a path");
        line.plugin = *given.plugin;
    }
    // The option is a list and takes any number of files, so the limit of one is set here.
    if (given.files.size() > 1) throw Rejected("more than one input file ('" + given.files[1] + "')");
    if (!given.files.empty() && given.files[0] != "-") {
        line.input.standardInput = false;
        line.input.file = given.files[0];
    }
    if (given.output) {
        if (given.output->empty()) throw Rejected("-o needs a path");
        // A "-" leaves output empty, which means standard output.
        if (*given.output != "-") line.output = *given.output;
    }
    if (given.wrap) {
        const auto wrap = ParseWrap(*given.wrap);
        if (!wrap) throw Rejected("--wrap takes a whole number from 0 to 2147483647, not '" + *given.wrap + "'");
        line.wrap = *wrap;
    }
    // --mime comes before --break so that, with both given, the --break bytes replace the CRLF.
    // Either one turns the final break off, even if the break given equals the default.
    if (given.mime) {
        line.breakBytes = "\r\n";
        line.finalBreak = false;
    }
    if (given.breakText) {
        std::string why;
        auto bytes = ParseCEscapes(*given.breakText, &why);
        if (!bytes) throw Rejected("--break '" + *given.breakText + "': " + why);
        line.breakBytes = std::move(*bytes);
        line.finalBreak = false;
    }
    if (given.progress && given.noProgress) throw Rejected("--progress and --no-progress exclude each other");
    if (given.progress) line.progress = ProgressMode::On;
    if (given.noProgress) line.progress = ProgressMode::Off;
    line.yield = given.yield;
    line.strict = given.strict;
    return line;
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    Command command = Command::None;
    std::vector<std::string> rest = arguments;
    if (!rest.empty()) {
        for (const auto& known : kCommands) {
            // The first argument alone can be a command word: "encode" selects the command, while
            // "./encode" or "-w 0 encode" is base64's form with a file of that name.
            if (rest.front() == known.name) {
                command = known.command;
                rest.erase(rest.begin());
                break;
            }
        }
    }
    ParsedCommandLine parsed;
    // Set before parsing, so that an error also carries them. In base64's form the command stays
    // None unless the line is accepted.
    parsed.command = command;
    parsed.habitForm = command == Command::None;
    CLI::App app("kvzhost");
    // CLI11's built-in flag must go before AddOptions registers its own -h,--help, or the names
    // would clash.
    app.set_help_flag();  // the help text is kvzhost's own (usage.cpp)
    app.allow_extras(false);
    Given given;
    AddOptions(app, command, given);
    try {
        std::vector<std::string> reversed(rest.rbegin(), rest.rend());  // CLI11 takes them last first
        app.parse(reversed);
        CommandLine line = Build(command, given);
        if (command == Command::None) {
            line.habitForm = true;
            line.command = given.decode ? Command::Decode : Command::Encode;
            parsed.command = line.command;
        }
        parsed.line = std::move(line);
    } catch (const CLI::ParseError& failure) {
        parsed.error = failure.what();
    } catch (const Rejected& rejected) {
        parsed.error = rejected.why;
    }
    return parsed;
}

}  // namespace kvzhost
