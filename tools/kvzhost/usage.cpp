#include "usage.h"

#ifndef KVZHOST_VERSION
#error "the build passes KVZHOST_VERSION, the project's version"
#endif

namespace kvzhost {

std::string UsageLine(Command command) {
    switch (command) {
        case Command::Inspect: return "usage: kvzhost inspect [--plugin PATH]";
        case Command::Encode:
            return "usage: kvzhost encode [FILE|-] [-o OUT] [-w N | --wrap N] [--break STR] [--progress] [--yield] "
                   "[--plugin PATH]";
        case Command::Decode:
            return "usage: kvzhost decode [FILE|-] [-o OUT] [--progress] [--yield] [--plugin PATH]";
        default: return "usage: kvzhost inspect|encode|decode [OPTIONS]   (kvzhost --help for more)";
    }
}

namespace {

constexpr const char* kRunOptions =
    "  -o, --output OUT  write the result to OUT (default: standard output); OUT\n"
    "                    appears or is replaced only when the run succeeds\n"
    "  --progress        show a progress bar on stderr, driven by the events of\n"
    "                    the class Base64KVZ (default: on when stderr is a\n"
    "                    terminal and the input is over 4 MiB)\n"
    "  --no-progress     never show it; the global method does the work\n"
    "  --yield           set the object's Yield property, so that the host's\n"
    "                    event loop gets a turn at every checkpoint (uses the\n"
    "                    class even without --progress)\n"
    "  --plugin PATH     load this plug-in instead of the one built beside kvzhost\n"
    "  -h, --help        show this help\n"
    "\n"
    "FILE or - is the input; none or - means standard input. Ctrl-C stops a run:\n"
    "nothing is written and the exit status is 130. Inputs and results are host\n"
    "strings, so neither may exceed 2 GiB - 1 bytes.\n"
    "Exit status: 0 done, 1 error, 2 bad command line, 130 stopped by Ctrl-C.\n";

}  // namespace

std::string HelpText(Command command) {
    switch (command) {
        case Command::Inspect:
            return UsageLine(command) +
                   "\n\n"
                   "Loads the plug-in into the stand-in host and lists what it registers:\n"
                   "the interface version, each class with its data size, methods, events\n"
                   "and properties, and the global methods in registration order, every\n"
                   "declaration exactly as registered. Then any problems the stand-in host\n"
                   "found; if there are some, the exit status is 1.\n"
                   "\n"
                   "  --plugin PATH     load this plug-in instead of the one built beside kvzhost\n"
                   "  -h, --help        show this help\n";
        case Command::Encode:
            return UsageLine(command) +
                   "\n\n"
                   "Encodes the bytes of FILE as Base64 text through the plug-in.\n"
                   "\n"
                   "  -w, --wrap N      break lines after N characters, raised to a multiple of\n"
                   "                    4 (75 and 76 both give 76); 0 means no breaks (default 76)\n"
                   "  --break STR       the line break, with C escapes \\r \\n \\t \\\\ \\xHH\n"
                   "                    (default \\r\\n, as in MIME)\n" +
                   std::string(kRunOptions);
        case Command::Decode:
            return UsageLine(command) +
                   "\n\n"
                   "Decodes Base64 text through the plug-in, leniently: every character outside\n"
                   "the Base64 alphabet (line breaks, blanks, anything else) is passed over, and\n"
                   "a \"=\" in the third or fourth place of a group ends the text.\n"
                   "\n" +
                   std::string(kRunOptions);
        default:
            return "usage: kvzhost COMMAND [OPTIONS]\n"
                   "\n"
                   "Loads the Base64 plug-in KVZBase64Plugin into a stand-in host and runs it.\n"
                   "\n"
                   "Commands:\n"
                   "  inspect   list what the plug-in registers, as a plug-in browser would\n"
                   "  encode    encode a file or standard input as Base64 text\n"
                   "  decode    decode Base64 text back into bytes\n"
                   "\n"
                   "  -h, --help        show this help (kvzhost COMMAND --help: the command's)\n"
                   "  --version         show the version\n";
    }
}

std::string VersionText() { return std::string("kvzhost ") + KVZHOST_VERSION + "\n"; }

}  // namespace kvzhost
