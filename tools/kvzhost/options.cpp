#include "options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

#ifndef KVZHOST_VERSION
#error "the build passes KVZHOST_VERSION, the project's version"
#endif

namespace kvzhost {
namespace {

struct CommandName {
    const char* name;
    Command command;
};
// Matched exactly against the first word and printed again in BadLine's help hint. Command::None
// has no entry: it stands for a line that starts with no command word.
constexpr CommandName kCommands[] = {
    {"inspect", Command::Inspect},
    {"encode", Command::Encode},
    {"decode", Command::Decode},
};

// Which commands take an option: base64's form (None) takes them all.
enum Takers : unsigned {
    // One bit for each form of the command line, so that a single mask in kOptions can name
    // several. An option marked kEncoding is open to `encode` and to the form without a command,
    // but `decode` rejects it.
    kHabit = 1u << 0,
    kInspect = 1u << 1,
    kEncode = 1u << 2,
    kDecode = 1u << 3,
    kCoding = kHabit | kEncode | kDecode,
    kEncoding = kHabit | kEncode,
    kDecoding = kHabit | kDecode,
    kAll = kCoding | kInspect,
};

// Gives the single bit to test against OptionEntry::takers. It has to be asked while Command::None
// still marks the form without a command, that is, before ParseCommandLine replaces None by Encode
// or Decode.
unsigned TakerOf(Command command) {
    switch (command) {
        case Command::Inspect: return kInspect;
        case Command::Encode: return kEncode;
        case Command::Decode: return kDecode;
        case Command::None: break;
    }
    return kHabit;
}

// Values of the long options that have no short form.
enum LongOnly : int { kVersion = 256, kPlugin, kMime, kBreak, kStrict, kProgress, kNoProgress, kYield };

// Every option, once: what getopt_long reads, which commands take it, and
// how the usage line and the help show it. The help's text is broken into
// lines, each of which the help puts in the column after the options; the
// rows stand in the order the help and the usage line list them.
struct OptionRow {
    const char* name;      // the long option
    int value;             // the short option's letter, or a LongOnly value
    const char* argument;  // the argument's name ("N"); null: the option takes none
    unsigned takers;
    const char* help;
    bool orPrevious = false;  // the usage line shows it as the other choice of the row before
};
constexpr OptionRow kOptions[] = {
    {"decode", 'd', nullptr, kHabit, "decode instead of encoding"},
    {"wrap", 'w', "N", kEncoding,
     "break lines after N characters (default 76); 0: one line,\n"
     "with no final line break"},
    {"mime", kMime, nullptr, kEncoding,
     "lines ended by CR LF and no final break: what a host program\n"
     "gets from EncodeBase64KVZ(s, 76, chr(13) + chr(10))"},
    {"break", kBreak, "STR", kEncoding,
     "the line break, with C escapes \\r \\n \\t \\\\ \\xHH, and no\n"
     "final break; for a width that is a multiple of 4 the\n"
     "plug-in breaks the lines, for any other kvzhost does"},
    {"ignore-garbage", 'i', nullptr, kDecoding,
     "accepted for base64's sake: decoding always passes over\n"
     "characters outside the Base64 alphabet. One warning line\n"
     "on stderr tells when characters other than line breaks\n"
     "and blanks were passed over, when a lone last character\n"
     "was dropped, or when the text went on after a \"=\" ended\n"
     "it (a surplus \"=\" included)"},
    {"strict", kStrict, nullptr, kDecoding, "make each of those an error (exit status 1, no output file)"},
    {"output", 'o', "OUT", kCoding,
     "write the result to OUT (default: standard output); a\n"
     "regular file appears or is replaced only when the run\n"
     "succeeds; a device, a pipe, /dev/stdout or the file behind\n"
     "standard output is written in place, as a redirect would"},
    {"progress", kProgress, nullptr, kCoding,
     "show progress on stderr (default: when stderr is a terminal\n"
     "and the input is over 4 MiB); plain lines, one a second,\n"
     "when stderr is not a terminal"},
    {"no-progress", kNoProgress, nullptr, kCoding, "never show it", true},
    {"yield", kYield, nullptr, kCoding,
     "set the Yield property of the Base64KVZ object that does\n"
     "the work, so that the host's event loop gets its turns"},
    {"plugin", kPlugin, "PATH", kAll, "load this plug-in instead of the one installed with kvzhost"},
    {"help", 'h', nullptr, kAll, "show this help"},
    {"version", kVersion, nullptr, kAll, "show the version"},
};

bool HasShortForm(const OptionRow& row) noexcept { return row.value < 256; }

// getopt_long's table for the options of `takers`, ended by its zero row.
std::vector<option> LongOptions(unsigned takers) {
    std::vector<option> longs;
    for (const OptionRow& row : kOptions) {
        if (row.takers & takers) {
            longs.push_back({row.name, row.argument ? required_argument : no_argument, nullptr, row.value});
        }
    }
    longs.push_back({nullptr, 0, nullptr, 0});
    return longs;
}

// The short options of `takers`, for getopt_long's option string.
std::string ShortOptions(unsigned takers) {
    std::string shorts;
    for (const OptionRow& row : kOptions) {
        if ((row.takers & takers) == 0 || !HasShortForm(row)) continue;
        shorts += static_cast<char>(row.value);
        if (row.argument) shorts += ':';
    }
    return shorts;
}

// What getopt_long found wrong with `word` (`shortOption`: the short option
// it was at, 0 for a long one), in the C library's words as base64 shows
// them; said here, so that every build (mingw-w64's getopt_long names the
// program by its path) says the same.
std::string GetoptMessage(int shortOption, std::string_view word, const std::vector<option>& longs) {
    // The long options `word` names: the one it spells out, or all it abbreviates.
    std::vector<const option*> matches;
    std::string_view given;
    if (word.starts_with("--")) {
        // Cuts the leading dashes and any "=value": in "--wrap=5" the "=" is at 6, so 4 characters
        // remain, "wrap". Without "=", find gives npos and min falls back to the word's length.
        given = word.substr(2, std::min(word.find('='), word.size()) - 2);
        for (const option& known : longs) {
            if (known.name == nullptr) continue;
            const std::string_view name = known.name;
            // A full spelling replaces the abbreviations gathered so far, so it cannot be called
            // ambiguous because a longer name starts the same way.
            if (name == given) {
                matches.assign(1, &known);
                break;
            }
            if (name.starts_with(given)) matches.push_back(&known);
        }
    }
    // A short option's fault (in a cluster, `word` may be the one before).
    const bool longFault = word.starts_with("--") && (shortOption == 0 || (matches.size() == 1 && matches.front()->val == shortOption));
    // For a known long option optopt holds its val, such as 'w' for a --wrap without its argument.
    // That is why a nonzero shortOption still counts as a long option's fault when the word's
    // single match has that val; otherwise the letter itself is blamed.
    if (!longFault) {
        const char c = static_cast<char>(shortOption);
        for (const option& known : longs) {
            // A letter that is in the list can be rejected only for lack of its argument; one that
            // is not in the list falls through to "invalid option".
            if (known.name && known.val == shortOption && known.has_arg == required_argument) {
                return std::string("option requires an argument -- '") + c + "'";
            }
        }
        return std::string("invalid option -- '") + c + "'";
    }
    if (matches.empty()) return "unrecognized option '" + std::string(word) + "'";
    // For `encode`, "--p" fits both --plugin and --progress, and the message lists them in the
    // order of kOptions.
    if (matches.size() > 1) {
        std::string message = "option '--" + std::string(given) + "' is ambiguous; possibilities:";
        for (const option* match : matches) message += " '--" + std::string(match->name) + "'";
        return message;
    }
    const std::string name = matches.front()->name;
    // With one match left, two faults remain, and the "=" tells them apart: "--mime=x" gives a
    // value to an option that takes none, while a bare "--wrap" at the end of the line lacks one.
    if (word.find('=') != std::string_view::npos) return "option '--" + name + "' doesn't allow an argument";
    return "option '--" + name + "' requires an argument";
}

// A wrap width as base64 reads it: digits after optional blanks and a "+"
// (or "-" before nothing but zeros). A width beyond what the plug-in's break
// position holds (2147483647) is a line longer than any input gives anyway;
// one at or above 2^63 overflows base64's reading of it to 0, one line.
std::optional<int32_t> ParseWrap(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool minus = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || minus)) ++at;
    if (at == text.size()) return std::nullopt;
    constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    bool overflow = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (kLargest - digit) / 10) {
            overflow = true;
        } else {
            value = value * 10 + digit;
        }
    }
    if (minus && (value != 0 || overflow)) return std::nullopt;
    if (overflow) return 0;
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

// `pointToHelp`: followed by "Try 'kvzhost --help' ...", as base64 does for
// what getopt_long rejects and for an extra operand (not for a bad width).
Outcome BadLine(Command command, bool habitForm, std::string message, bool pointToHelp = true) {
    Outcome outcome = Outcome::Failed(std::move(message));
    if (!pointToHelp) return outcome;
    outcome.tryHelp = "kvzhost ";
    if (!habitForm) {
        for (const auto& known : kCommands) {
            if (known.command == command) outcome.tryHelp += std::string(known.name) + " ";
        }
    }
    outcome.tryHelp += "--help";
    return outcome;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    // The words getopt_long sees: the program's name first, then all after
    // the command word.
    std::vector<char*> words;
    static char programName[] = "kvzhost";
    words.push_back(programName);
    int first = 1;
    if (argc > 1) {
        for (const auto& known : kCommands) {
            if (std::string_view(argv[1]) == known.name) {
                line.command = known.command;
                first = 2;
            }
        }
    }
    line.habitForm = line.command == Command::None;
    words.insert(words.end(), argv + first, argv + argc);
    words.push_back(nullptr);

    const unsigned takers = TakerOf(line.command);
    const std::vector<option> longs = LongOptions(takers);
    const std::string shorts = ShortOptions(takers);
    const auto bad = [&](std::string message, bool pointToHelp = true) {
        parsed.outcome = BadLine(line.command, line.habitForm, std::move(message), pointToHelp);
        return parsed;
    };

    bool decode = false;
    bool mime = false;
    std::optional<std::string> breakText;
    optind = 0;  // a fresh scan (GNU: also re-reads the option string)
    opterr = 0;  // what is wrong is said below
    const int count = static_cast<int>(words.size()) - 1;
    for (;;) {
        const int option = getopt_long(count, words.data(), shorts.c_str(), longs.data(), nullptr);
        if (option == -1) break;
        switch (option) {
            // --help and --version answer at once, as in base64.
            case 'h': line.help = true; return parsed;
            case kVersion: line.version = true; return parsed;
            case kPlugin:
                if (*optarg == '\0') return bad("--plugin needs a path");
                line.plugin = optarg;
                break;
            case 'd': decode = true; break;
            case 'o':
                if (*optarg == '\0') return bad("--output needs a path");
                line.output = std::string_view(optarg) == "-" ? std::nullopt : std::optional<std::filesystem::path>(optarg);
                break;
            case kProgress: line.progress = ProgressMode::On; break;
            case kNoProgress: line.progress = ProgressMode::Off; break;
            case kYield: line.yield = true; break;
            case 'w': {
                const auto wrap = ParseWrap(optarg);
                if (!wrap) return bad(std::string("invalid wrap size: '") + optarg + "'", false);
                line.wrap = *wrap;
                break;
            }
            case kMime: mime = true; break;
            case kBreak: breakText = optarg; break;
            case 'i': break;  // decoding always passes over garbage
            case kStrict: line.strict = true; break;
            default: {
                const int at = std::min(std::max(optind - 1, 1), count - 1);
                return bad(GetoptMessage(optopt, words[at], longs));
            }
        }
    }
    const int operands = count - optind;
    if (operands > 1) return bad(std::string("extra operand '") + words[optind + 1] + "'");
    if (line.command == Command::Inspect && operands > 0) {
        return bad(std::string("extra operand '") + words[optind] + "'");
    }
    if (operands == 1 && std::string_view(words[optind]) != "-") line.input = words[optind];
    if (line.habitForm) line.command = decode ? Command::Decode : Command::Encode;
    // As `kvzhost encode --strict` is refused: nothing to be strict about.
    if (line.habitForm && !decode && line.strict) return bad("option '--strict' is for decoding only (-d)");
    if (mime) {
        line.breakBytes = "\r\n";
        line.finalBreak = false;
    }
    if (breakText) {
        std::string why;
        auto bytes = ParseCEscapes(*breakText, &why);
        if (!bytes) return bad("invalid break string '" + *breakText + "': " + why);
        line.breakBytes = std::move(*bytes);
        line.finalBreak = false;
    }
    return parsed;
}

namespace {

// What the help says after the options of encoding, and after all of a run's.
constexpr const char* kEncodeNote =
    "  The line length is -w's (76 by default) wherever it stands; --break's STR\n"
    "  wins over --mime's CR LF.\n";
constexpr const char* kRunNote =
    "\n"
    "FILE or - is the input; none or - means standard input. The input goes\n"
    "through the plug-in's methods piece by piece, so inputs of any size work in\n"
    "little memory. Long options may be abbreviated where that is unambiguous.\n"
    "Ctrl-C, SIGTERM or SIGHUP stops a run: OUT is left as it was; on standard\n"
    "output, what was written so far is counted.\n"
    "Exit status: 0 done, 1 error or bad command line, 128 plus the signal's\n"
    "number when a signal stopped the run (130: Ctrl-C).\n";

// The help's column for the text: the options before it, indented by two.
constexpr std::size_t kHelpColumn = 20;

// How the usage line and the help name a row: "-w N" / "--break STR"; "-w,
// --wrap N" in the help.
std::string UsageForm(const OptionRow& row) {
    std::string form =
        HasShortForm(row) ? std::string("-") + static_cast<char>(row.value) : std::string("--") + row.name;
    if (row.argument) form += std::string(" ") + row.argument;
    return form;
}

std::string HelpForm(const OptionRow& row) {
    std::string form = HasShortForm(row) ? std::string("-") + static_cast<char>(row.value) + ", " : std::string();
    form += std::string("--") + row.name;
    if (row.argument) form += std::string(" ") + row.argument;
    return form;
}

// The rows of `takers` that also take part in `group`, as help lines.
std::string HelpRows(unsigned takers, unsigned group) {
    std::string text;
    for (const OptionRow& row : kOptions) {
        if ((row.takers & takers) == 0 || row.takers != group) continue;
        std::string line = "  " + HelpForm(row);
        line += line.size() + 2 <= kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : std::string(2, ' ');
        for (const char* at = row.help; *at != '\0'; ++at) {
            line += *at;
            if (*at == '\n') line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

// The options of `takers` as the usage line lists them.
std::string UsageOptions(unsigned takers) {
    std::string text;
    for (const OptionRow& row : kOptions) {
        if ((row.takers & takers) == 0) continue;
        if (row.orPrevious && text.ends_with("]")) {
            text.insert(text.size() - 1, " | " + UsageForm(row));
        } else {
            text += (text.empty() ? "[" : " [") + UsageForm(row) + "]";
        }
    }
    return text;
}

std::string UsageLine(Command command) {
    const unsigned takers = TakerOf(command);
    std::string line = "usage: kvzhost ";
    for (const auto& known : kCommands) {
        if (known.command == command) line += std::string(known.name) + " ";
    }
    line += UsageOptions(takers);
    if (command == Command::Inspect) return line;
    line += " [FILE | -]";
    if (command == Command::None) {
        line += "\n       kvzhost inspect | encode | decode [OPTIONS]   (kvzhost COMMAND --help)";
    }
    return line;
}

// Every option `command` takes, by group: base64's -d, encoding's,
// decoding's, then a run's.
std::string OptionsHelp(Command command) {
    const unsigned takers = TakerOf(command);
    std::string text = HelpRows(takers, kHabit);
    if (const std::string encoding = HelpRows(takers, kEncoding); !encoding.empty()) text += encoding + kEncodeNote;
    text += HelpRows(takers, kDecoding);
    text += HelpRows(takers, kCoding) + HelpRows(takers, kAll);
    if (command != Command::Inspect) text += kRunNote;
    return text;
}

// The value 0 to 15 of a hex digit in either case ('c' gives 12), or -1 for any other character,
// which callers must test before combining digits.
int HexValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string HelpText(Command command) {
    std::string about;
    switch (command) {
        case Command::Inspect:
            about =
                "Loads the plug-in into the stand-in host and lists what it registers:\n"
                "the interface version, each class with its data size, methods, events\n"
                "and properties, and the global methods in registration order, every\n"
                "declaration exactly as registered. Then any problems the stand-in host\n"
                "found; if there are some, the exit status is 1.\n";
            break;
        case Command::Encode:
            about =
                "Encodes the bytes of FILE as Base64 text through the plug-in; by default\n"
                "exactly as base64 does (76 columns, LF, a final line break).\n";
            break;
        case Command::Decode:
            about =
                "Decodes Base64 text through the plug-in, leniently: every character outside\n"
                "the Base64 alphabet (line breaks, blanks, anything else) is passed over, and\n"
                "a \"=\" in the third or fourth place of a group ends the text.\n";
            break;
        case Command::None:
            about =
                "Encodes or decodes Base64 through the plug-in KVZBase64Plugin, loaded into a\n"
                "stand-in host, as base64 does: \"kvzhost FILE\" encodes, \"kvzhost -d FILE\"\n"
                "decodes.\n"
                "\n"
                "Commands:\n"
                "  inspect   list what the plug-in registers, as a plug-in browser would\n"
                "  encode    encode a file or standard input as Base64 text\n"
                "  decode    decode Base64 text back into bytes\n";
            break;
    }
    return UsageLine(command) + "\n\n" + about + "\n" + OptionsHelp(command);
}

std::string VersionText() { return std::string("kvzhost ") + KVZHOST_VERSION + "\n"; }

// Turns the typed escapes into bytes: the eight characters \x0D\x0A become two bytes. An empty
// text gives an empty string, not nullopt, and \x00 gives a zero byte, so the result has to be
// handled by its length. `error` may be null.
std::optional<std::string> ParseCEscapes(std::string_view text, std::string* error) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        // Steps onto the character after the backslash, and must check for the end before the
        // switch reads it.
        if (++i == text.size()) {
            if (error) *error = "a lone \\ at the end";
            return std::nullopt;
        }
        switch (text[i]) {
            case 'r': bytes += '\r'; break;
            case 'n': bytes += '\n'; break;
            case 't': bytes += '\t'; break;
            case '\\': bytes += '\\'; break;
            case 'x': {
                // Exactly two digits are taken, so \x0A5 is a line feed followed by "5". Each
                // position is checked against the length first, and a text that ends too soon
                // counts as a missing digit.
                const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
                const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
                if (high < 0 || low < 0) {
                    if (error) *error = "\\x needs two hex digits";
                    return std::nullopt;
                }
                bytes += static_cast<char>(high * 16 + low);
                // Stops on the second digit; the loop's own ++i then moves past it.
                i += 2;
                break;
            }
            default:
                if (error) *error = std::string("unknown escape \\") + text[i];
                return std::nullopt;
        }
    }
    return bytes;
}

// The reverse of ParseCEscapes: feeding it the result gives the same bytes back, which is why the
// backslash is doubled. Bytes outside printable ASCII become \xHH one by one, so a two-byte UTF-8
// letter C3 A9 shows as \xC3\xA9.
std::string EscapeForDisplay(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        // char may be signed; without the cast a byte such as 0xC3 could be negative, and `byte >>
        // 4` would then give an index outside kHex.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\r': shown += "\\r"; break;
            case '\n': shown += "\\n"; break;
            case '\t': shown += "\\t"; break;
            case '\\': shown += "\\\\"; break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    shown += "\\x";
                    shown += kHex[byte >> 4];
                    shown += kHex[byte & 0x0F];
                } else {
                    shown += c;
                }
        }
    }
    return shown;
}

}  // namespace kvzhost
