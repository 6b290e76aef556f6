/*
 * Builds the usage, help and version texts as strings and leaves printing to the caller. The
 * option summaries and option descriptions are shared constants, so the program-wide text and
 * those of encode and decode cannot drift apart. HelpText starts each text with UsageLine for the
 * same command, then adds a description and the option blocks that apply. No state is kept, so the
 * functions can be called in any order.
 */
#include "usage.h"

#ifndef KVZHOST_VERSION
#error "the build passes KVZHOST_VERSION, the project's version"
#endif

namespace kvzhost {
namespace {

// The bracketed summaries carry no outer blanks; UsageLine puts the spaces between them. An option
// added here also needs its entry in the matching help block below.
constexpr const char* kEncodeOptions = "[-w N] [--mime] [--break STR]";
constexpr const char* kDecodeOptions = "[-i] [--strict]";
constexpr const char* kRunOptions = "[-o OUT] [--progress | --no-progress] [--yield] [--plugin PATH] [-h] [--version]";

constexpr const char* kEncodeHelp =
    "  -w, --wrap N      break lines after N characters (default 76); 0: one line,\n"
    "                    with no final line break\n"
    "  --mime            lines ended by CR LF and no final break: what a host program\n"
    "                    gets from EncodeBase64KVZ(s, 76, chr(13) + chr(10))\n"
    "  --break STR       the line break, with C escapes \\r \\n \\t \\\\ \\xHH; the text is\n"
    "                    then exactly the plug-in's, with no final break added\n";

// Every block ends with a newline, so HelpText can join it to the next one with no separator.
constexpr const char* kDecodeHelp =
    "  -i, --ignore-garbage  accepted for base64's sake: decoding always passes over\n"
    "                    characters outside the Base64 alphabet. A warning on stderr\n"
    "                    tells when others than line breaks and blanks were passed\n"
    "                    over, or when the text went on after a \"=\" ended it\n"
    "  --strict          make both of those an error (exit status 1, no output file)\n";

// Goes last in a help text, since it closes with the notes on input, Ctrl-C and exit status after
// the options that encode and decode share.
constexpr const char* kRunHelp =
    "  -o, --output OUT  write the result to OUT (default: standard output); OUT\n"
    "                    appears or is replaced only when the run succeeds\n"
    "  --progress        show progress on stderr (default: when stderr is a terminal\n"
    "                    and the input is over 4 MiB); plain lines, one a second,\n"
    "                    when stderr is not a terminal\n"
    "  --no-progress     never show it\n"
    "  --yield           set the Yield property of the Base64KVZ object that does\n"
    "                    the work, so that the host's event loop gets its turns\n"
    "  --plugin PATH     load this plug-in instead of the one installed with kvzhost\n"
    "  -h, --help        show this help\n"
    "  --version         show the version\n"
    "\n"
    "FILE or - is the input; none or - means standard input. The input goes\n"
    "through the plug-in's methods piece by piece, so inputs of any size work in\n"
    "little memory. Ctrl-C stops a run: the exit status is 130, OUT is left as it\n"
    "was; on standard output, what was written so far is counted.\n"
    "Exit status: 0 done, 1 error, 2 bad command line, 130 stopped by Ctrl-C.\n";

}  // namespace

// The result has no newline at its end: HelpText adds its own, and any other caller has to end the
// line itself.
std::string UsageLine(Command command) {
    switch (command) {
        case Command::Inspect: return "usage: kvzhost inspect [--plugin PATH] [-h] [--version]";
        case Command::Encode:
            // The std::string comes first because two const char pointers cannot be added; from
            // there each + appends to a string.
            return std::string("usage: kvzhost encode ") + kEncodeOptions + " " + kRunOptions + " [FILE | -]";
        case Command::Decode:
            return std::string("usage: kvzhost decode ") + kDecodeOptions + " " + kRunOptions + " [FILE | -]";
        // Takes None and any value not named above, so every path returns. The second line is
        // indented by seven blanks, the length of "usage: ", to line up under the first.
        default:
            return std::string("usage: kvzhost [-d] ") + kEncodeOptions + " " + kDecodeOptions + " " + kRunOptions +
                   " [FILE | -]\n       kvzhost inspect | encode | decode [OPTIONS]   (kvzhost COMMAND --help)";
    }
}

std::string HelpText(Command command) {
    switch (command) {
        case Command::Inspect:
            // inspect takes few options, so kRunHelp is not used and the three shared entries are
            // written out again; a change to their wording there has to be repeated here.
            return UsageLine(command) +
                   "\n\n"
                   "Loads the plug-in into the stand-in host and lists what it registers:\n"
                   "the interface version, each class with its data size, methods, events\n"
                   "and properties, and the global methods in registration order, every\n"
                   "declaration exactly as registered. Then any problems the stand-in host\n"
                   "found; if there are some, the exit status is 1.\n"
                   "\n"
                   "  --plugin PATH     load this plug-in instead of the one installed with kvzhost\n"
                   "  -h, --help        show this help\n"
                   "  --version         show the version\n";
        case Command::Encode:
            return UsageLine(command) +
                   "\n\n"
                   "Encodes the bytes of FILE as Base64 text through the plug-in; by default\n"
                   "exactly as base64 does (76 columns, LF, a final line break).\n\n" +
                   kEncodeHelp + kRunHelp;
        case Command::Decode:
            return UsageLine(command) +
                   "\n\n"
                   "Decodes Base64 text through the plug-in, leniently: every character outside\n"
                   "the Base64 alphabet (line breaks, blanks, anything else) is passed over, and\n"
                   "a \"=\" in the third or fourth place of a group ends the text.\n\n" +
                   kDecodeHelp + kRunHelp;
        // The program-wide text lists the encode and decode options together, because without a
        // command the mode is chosen by -d, described just before them.
        default:
            return UsageLine(command) +
                   "\n\n"
                   "Encodes or decodes Base64 through the plug-in KVZBase64Plugin, loaded into a\n"
                   "stand-in host, as base64 does: \"kvzhost FILE\" encodes, \"kvzhost -d FILE\"\n"
                   "decodes.\n"
                   "\n"
                   "Commands:\n"
                   "  inspect   list what the plug-in registers, as a plug-in browser would\n"
                   "  encode    encode a file or standard input as Base64 text\n"
                   "  decode    decode Base64 text back into bytes\n"
                   "\n"
                   "  -d, --decode      decode instead of encoding\n" +
                   std::string(kEncodeHelp) + kDecodeHelp + kRunHelp;
    }
}

// KVZHOST_VERSION has to expand to a quoted string: "1.0.0" gives "kvzhost 1.0.0" and a newline,
// while a bare 1.0.0 would not compile. Unlike UsageLine, this text ends its own line.
std::string VersionText() { return std::string("kvzhost ") + KVZHOST_VERSION + "\n"; }

}  // namespace kvzhost
