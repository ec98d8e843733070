#include "cli/CliOptions.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "cli/ExitCodes.h"
#include "platform/ComPortPath.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

namespace cli {
namespace {

bool ParsePort(const std::string& text, int& port) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || text.empty()) return false;
    if (value < platform::kFirstComPort || value > platform::kLastComPort) return false;
    port = value;
    return true;
}

// A serial number is one word of the device text, between product and letter.
bool IsSerialNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

ParsedOptions Refuse(std::string why) {
    ParsedOptions parsed;
    parsed.error = std::move(why);
    return parsed;
}

}  // namespace

ParsedOptions ParseCliOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string portText;
        bool portGiven = false;
        if (arg == "--yes" || arg == "-y") {
            parsed.options.assumeYes = true;
        } else if (arg == "--trace") {
            parsed.options.trace = true;
        } else if (arg == "--help" || arg == "-h") {
            parsed.options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            parsed.options.version = true;
        } else if (arg == "--port" || arg == "-p") {
            if (i + 1 >= args.size()) return Refuse("option " + arg + " needs a port number");
            portText = args[++i];
            portGiven = true;
        } else if (arg.rfind("--port=", 0) == 0) {
            portText = arg.substr(7);
            portGiven = true;
        } else if (arg == "--all") {
            parsed.options.all = true;
        } else if (arg == "--check") {
            parsed.options.check = true;
        } else if (arg == "--doctor") {
            parsed.options.doctor = true;
        } else if (arg == "--serial" || arg.rfind("--serial=", 0) == 0) {
            std::string serial;
            if (arg == "--serial") {
                if (i + 1 >= args.size()) return Refuse("option --serial needs a serial number");
                serial = args[++i];
            } else {
                serial = arg.substr(9);
            }
            if (!IsSerialNumber(serial))
                return Refuse("'" + serial + "' is not a serial number (letters and digits)");
            parsed.options.serials.push_back(serial);
        } else {
            return Refuse("unknown argument '" + arg + "'");
        }
        if (portGiven && !ParsePort(portText, parsed.options.port))
            return Refuse("the port must be a COM port number from 1 to 256, not '" + portText +
                          "'");
    }
    if (parsed.options.port > 0 && (parsed.options.all || !parsed.options.serials.empty()))
        return Refuse("--port names one radio; it cannot go with --all or --serial");
    parsed.ok = true;
    return parsed;
}

std::string UsageText(const std::string& programName) {
    std::string text = "Usage: " + programName +
                       " [--yes] [--port N | --all | --serial S...] [--check] [--trace]\n"
                       "Updates the firmware of a ZQ-5310 connected by USB, from a terminal.\n"
                       "\n"
                       "  -y, --yes       answer Yes and OK to every question (for scripts);\n"
                       "                  failures are not retried\n"
                       "  -p, --port N    use COM port N (1 to 256) instead of searching for the\n"
                       "                  radio\n"
                       "      --all       update every radio connected, all at the same time\n"
                       "      --serial S  update the radio with serial number S (repeat the\n"
                       "                  option for several radios)\n"
                       "      --check     read each radio's versions and show what an update\n"
                       "                  would do; write nothing\n"
                       "      --trace     add every byte sent and received to the session log\n"
                       "      --doctor    say what on this computer stands between the radio and\n"
                       "                  the updater, with remedies; exit 0 when nothing, 1 when\n"
                       "                  something does; talks to no radio\n"
                       "  -h, --help      show this help and exit\n"
                       "  -V, --version   show the version and the built-in firmware versions\n"
                       "\n"
                       "Without --yes the answers are read from the keyboard. COM port N is\n"
                       "$ZQ5310_PORTS/COMN when ZQ5310_PORTS names a folder; otherwise COM 1-128\n"
                       "are /dev/ttyUSB0-127 and COM 129-256 are /dev/ttyACM0-127.\n"
                       "Red lines are coloured on a terminal unless NO_COLOR is set.\n"
                       "Each run is logged in $XDG_STATE_HOME/zq5310-update/logs/ (the last 10).\n"
                       "\n"
                       "Exit status:\n";
    for (const ExitCodeRow& row : ExitCodeTable()) {
        char line[128];
        std::snprintf(line, sizeof line, "  %3d  %.*s\n", static_cast<int>(row.code),
                      static_cast<int>(row.meaning.size()), row.meaning.data());
        text += line;
    }
    return text;
}

std::string VersionText(const std::string& programName) {
    return programName + " " + ZQ_VERSION + "\n";
}

}  // namespace cli
