/*
 * Turns the argument words into a WindowCommand and composes the usage, help and version texts.
 * ReadWindowCommandLine goes from left to right: the program's own options are recorded, the
 * toolkit's are checked for their form and passed over. The first help, version or unacceptable
 * word ends the reading, so a wrong word after --help is not reported.
 */
#include "app/WindowCommandLine.h"

#include <algorithm>
#include <iterator>

#include "firmware/BuiltInImages.h"

namespace startup {
namespace {

// The toolkit's own options, as it reads them (measured on Qt 6.4): with one
// dash or two, the value as the next word. Only the style options also take
// it joined with '='; anything else joined the toolkit passes over, and the
// user would not get what was asked for.
const char* const kToolkitOptionsWithValue[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",   "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "display",       "geometry", "visual",
    "style",       "stylesheet",         "session",       "name",     "title"};
// Both names must also stand in the list above, since only the branch for options with a value
// looks here.
const char* const kToolkitJoinedOptions[] = {"style", "stylesheet"};
const char* const kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb"};

bool Listed(const std::string& name, const char* const* first, const char* const* last) {
    return std::find_if(first, last, [&](const char* n) { return name == n; }) != last;
}

WindowCommand Refuse(std::string why) {
    // Starts from a fresh command, so options read before the refusal are not carried along.
    WindowCommand command;
    command.kind = WindowCommand::Kind::kRefused;
    command.error = std::move(why);
    return command;
}

}  // namespace

WindowCommand ReadWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommand command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            command.kind = WindowCommand::Kind::kHelp;
            return command;
        }
        if (arg == "--version" || arg == "-V") {
            command.kind = WindowCommand::Kind::kVersion;
            return command;
        }
        // The program's own options match as whole words only: "--trace=1" falls through to the
        // end and is refused as unknown option '--trace'.
        if (arg == "--trace") {
            command.trace = true;
            continue;
        }
        if (arg == "--allow-test-images") {
            command.allowTestImages = true;
            continue;
        }
        // rfind with position 0 is a prefix test. Two dashes are tried first, because such a word
        // also starts with one. "--style=x" gives 2 dashes, the body "style=x" and the name
        // "style"; a bare "-" gives an empty name and ends as an unknown option.
        const std::size_t dashes = arg.rfind("--", 0) == 0 ? 2 : (arg.rfind('-', 0) == 0 ? 1 : 0);
        const std::string body = arg.substr(dashes);
        const std::string name = body.substr(0, body.find('='));
        const bool joined = body.find('=') != std::string::npos;
        // A flag with a joined value, such as "--reverse=1", is not accepted here and ends as an
        // unknown option.
        if (dashes > 0 && Listed(name, std::begin(kToolkitFlags), std::end(kToolkitFlags)) &&
            !joined)
            continue;
        if (dashes > 0 && Listed(name, std::begin(kToolkitOptionsWithValue),
                                 std::end(kToolkitOptionsWithValue))) {
            // Keeps the dashes as typed, so the advice for "-platform=xcb" reads "-platform xcb".
            const std::string option = arg.substr(0, dashes + name.size());
            if (joined &&
                !Listed(name, std::begin(kToolkitJoinedOptions), std::end(kToolkitJoinedOptions)))
                return Refuse("option '" + option + "' takes its value as the next word: " +
                              option + " " + body.substr(name.size() + 1));
            // The increment also steps over the value, so that the loop does not take it for an
            // argument. The value itself is not examined: in "-title --help" the second word is
            // the title. A joined value leaves i where it is.
            if (!joined && ++i >= args.size()) return Refuse("option '" + arg + "' needs a value");
            command.platformGiven = command.platformGiven || name == "platform";
            continue;
        }
        if (dashes == 0) return Refuse("unexpected argument '" + arg + "'");
        // Cut at '=' so that the message names the option without its value.
        return Refuse("unknown option '" + arg.substr(0, arg.find('=')) + "'");
    }
    return command;
}

std::string WindowUsageLine(const std::string& programName) {
    return "Usage: " + programName + " [--trace] [--allow-test-images] [--help] [--version]\n";
}

std::string WindowHelpText(const std::string& programName) {
    // Reuses the usage line, which brings its own line break, so the two texts cannot drift apart.
    return WindowUsageLine(programName) +
           "Updates the firmware of a ZQ-5310 connected by USB, in a window.\n"
           "\n"
           "      --trace              add every byte sent and received to the session log\n"
           "      --allow-test-images  let a build with test images write a real radio\n"
           "  -h, --help               show this help and exit\n"
           "  -V, --version            show the version and exit\n"
           "\n"
           "It needs a graphical display; from a terminal or over SSH use\n"
           "zq5310-update-cli. Files and environment: see " +
           programName + "(1).\n";
}

std::string WindowVersionText(const std::string& programName, const std::string& version,
                              bool syntheticImages) {
    std::string text = programName + " " + version + "\n";
    // The note gets a line of its own after the version, which stays on the first line in either
    // case.
    if (syntheticImages) text += std::string(kSyntheticImagesNote) + "\n";
    return text;
}

}  // namespace startup
