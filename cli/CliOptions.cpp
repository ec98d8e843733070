#include "cli/CliOptions.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/ComPortPath.h"

#ifndef ZQ_VERSION
#define ZQ_VERSION "unknown"
#endif

namespace cli {
namespace {

// Long options without a short letter get numbers above any character.
enum LongOnly : int { kTrace = 256, kAll, kSerial, kCheck, kAllowTestImages, kJson, kDoctor };

// Takes the option's value ("" for an option without one); returns why the
// value is refused, or "".
using Apply = std::string (*)(CliOptions& options, const std::string& value);

struct OptionRow {
    const char* name;
    int id;             // the short letter, or a LongOnly number
    const char* value;  // the value's name in --help; null for an option without one
    const char* help;   // one line of --help, within 80 columns with the option
    Apply apply;
};

bool ParsePortNumber(const std::string& text, int& port) {
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || text.empty()) return false;
    if (value < platform::kFirstComPort || value > platform::kLastComPort) return false;
    port = value;
    return true;
}

// The number that names a path in the session log and on screen: its own COM
// number for /dev/ttyUSBn and /dev/ttyACMn, else COM 1. The path is what is opened.
int NominalPort(const std::string& path) {
    const int port = platform::ComPortOfDeviceName(path.substr(path.find_last_of('/') + 1));
    return port > 0 ? port : platform::kFirstComPort;
}

std::string SetPort(CliOptions& o, const std::string& value) {
    if (value.find('/') != std::string::npos) {
        o.portPath = value;
        o.port = NominalPort(value);
        return {};
    }
    o.portPath.clear();
    if (ParsePortNumber(value, o.port)) return {};
    return "the port must be a COM port number from 1 to 256 or a device path, not '" + value + "'";
}

// A serial number is one word of the device text, between product and letter.
bool IsSerialNumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    });
}

std::string AddSerial(CliOptions& o, const std::string& value) {
    if (!IsSerialNumber(value))
        return "'" + value + "' is not a serial number (letters and digits)";
    o.serials.push_back(value);
    return {};
}

// One line per option: getopt's table, the parser and --help are all made from it.
const OptionRow kOptions[] = {
    {"yes", 'y', nullptr, "answer Yes and OK to every question (for scripts)",
     [](CliOptions& o, const std::string&) { return o.assumeYes = true, std::string(); }},
    {"port", 'p', "N|PATH", "use COM port N (1-256) or the device PATH; no search", SetPort},
    {"all", kAll, nullptr, "update every radio connected, all at the same time",
     [](CliOptions& o, const std::string&) { return o.all = true, std::string(); }},
    {"serial", kSerial, "S", "update the radio with serial number S (repeatable)", AddSerial},
    {"check", kCheck, nullptr, "show what an update would write; write nothing",
     [](CliOptions& o, const std::string&) { return o.check = true, std::string(); }},
    {"json", kJson, nullptr, "JSON Lines; with --yes, --check, --list or --doctor",
     [](CliOptions& o, const std::string&) { return o.json = true, std::string(); }},
    {"list", 'l', nullptr, "list the connected radios: port, serial, device",
     [](CliOptions& o, const std::string&) { return o.list = true, std::string(); }},
    {"doctor", kDoctor, nullptr, "say what on this computer stands in the radio's way",
     [](CliOptions& o, const std::string&) { return o.doctor = true, std::string(); }},
    {"quiet", 'q', nullptr, "print only questions, failures and the outcome",
     [](CliOptions& o, const std::string&) { return o.quiet = true, std::string(); }},
    {"verbose", 'v', nullptr, "every byte to and from the radio on standard error",
     [](CliOptions& o, const std::string&) { return o.verbose = true, std::string(); }},
    {"trace", kTrace, nullptr, "add every byte sent and received to the session log",
     [](CliOptions& o, const std::string&) { return o.trace = true, std::string(); }},
    {"allow-test-images", kAllowTestImages, nullptr,
     "let a build with test images write a real radio",
     [](CliOptions& o, const std::string&) { return o.allowTestImages = true, std::string(); }},
    {"help", 'h', nullptr, "show this help and exit",
     [](CliOptions& o, const std::string&) { return o.help = true, std::string(); }},
    {"version", 'V', nullptr, "show the version and the built-in firmware versions",
     [](CliOptions& o, const std::string&) { return o.version = true, std::string(); }},
};

const OptionRow* RowOf(int id) {
    for (const OptionRow& row : kOptions)
        if (row.id == id) return &row;
    return nullptr;
}

// "+" stops at the first operand, ":" reports a missing value apart from an unknown option.
std::string ShortOptions() {
    std::string text = "+:";
    for (const OptionRow& row : kOptions) {
        if (row.id >= kTrace) continue;
        text += static_cast<char>(row.id);
        if (row.value != nullptr) text += ':';
    }
    return text;
}

std::vector<option> LongOptions() {
    std::vector<option> table;
    for (const OptionRow& row : kOptions)
        table.push_back(
            {row.name, row.value != nullptr ? required_argument : no_argument, nullptr, row.id});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// The option as the user wrote it, for a message about it.
std::string Written(const std::vector<std::string>& words, int failedAt) {
    const std::string arg = failedAt < static_cast<int>(words.size()) ? words[failedAt] : "";
    if (arg.rfind("--", 0) == 0) return arg.substr(0, arg.find('='));
    return std::string("-") + static_cast<char>(optopt);
}

// A switch that lets a test build write a real radio must be meant: getopt's
// unique prefixes would let "--allo" open it.
bool MustBeWrittenInFull(int id) {
    return id == kAllowTestImages;
}

ParsedOptions Refuse(std::string why) {
    ParsedOptions parsed;
    parsed.error = std::move(why);
    return parsed;
}

}  // namespace

ParsedOptions ParseCliOptions(const std::vector<std::string>& args) {
    // getopt_long permutes and reads a C argv: it gets copies.
    std::vector<std::string> words{"zq5310-update-cli"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string shortOptions = ShortOptions();
    const std::vector<option> longOptions = LongOptions();
    const int argc = static_cast<int>(words.size());

    ParsedOptions parsed;
    optind = 0;  // a fresh scan, as if for a new program
    opterr = 0;  // the messages are ours
    for (;;) {
        const int before = optind == 0 ? 1 : optind;
        const int id =
            getopt_long(argc, argv.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (id == -1) break;
        // getopt names the option in optopt only when it knows it: a value it takes not.
        const bool longForm = words[static_cast<std::size_t>(before)].rfind("--", 0) == 0;
        if (id == '?' && longForm && optopt != 0)
            return Refuse("option '" + Written(words, before) + "' takes no value");
        if (id == '?') return Refuse("unknown option '" + Written(words, before) + "'");
        if (id == ':') return Refuse("option '" + Written(words, before) + "' needs a value");
        const OptionRow* row = RowOf(id);
        if (row == nullptr) return Refuse("unknown option");
        const std::string whole = std::string("--") + row->name;
        if (MustBeWrittenInFull(id) && words[static_cast<std::size_t>(before)] != whole)
            return Refuse("option '" + Written(words, before) +
                          "' must be written in full: " + whole);
        const std::string why = row->apply(parsed.options, optarg != nullptr ? optarg : "");
        if (!why.empty()) return Refuse(why);
    }
    if (optind < argc) return Refuse("unexpected argument '" + words[optind] + "'");
    const bool portGiven = parsed.options.port > 0;
    if (portGiven && (parsed.options.all || !parsed.options.serials.empty()))
        return Refuse("--port names one radio; it cannot go with --all or --serial");
    const CliOptions& o = parsed.options;
    if (o.quiet && o.verbose) return Refuse("-q and -v ask for less and for more: choose one");
    if (o.json && !o.assumeYes && !o.check && !o.doctor && !o.list && !o.help && !o.version)
        return Refuse("--json asks no questions: it needs --yes, --check, --list or --doctor");
    parsed.ok = true;
    return parsed;
}

std::string UsageText(const std::string& programName) {
    std::string text = "Usage: " + programName + " [OPTION]...\n" +
                       "Updates the firmware of a ZQ-5310 connected by USB, from a terminal.\n\n";
    for (const OptionRow& row : kOptions) {
        std::string head = row.id < kTrace ? std::string("  -") + static_cast<char>(row.id) + ", "
                                           : std::string("      ");
        head += std::string("--") + row.name;
        if (row.value != nullptr) head += std::string(" ") + row.value;
        head.resize(std::max<std::size_t>(head.size() + 2, 28), ' ');
        text += head + row.help + '\n';
    }
    text +=
        "\nWithout --yes the answers are read from the keyboard. Exit status, files and\n"
        "environment: see " +
        programName + "(1).\n";
    return text;
}

std::string VersionText(const std::string& programName) {
    return programName + " " + ZQ_VERSION + "\n";
}

}  // namespace cli
