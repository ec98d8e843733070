#pragma once
#include <string>
#include <vector>

// The terminal front end's command line.
namespace cli {

struct CliOptions {
    bool assumeYes = false;  // --yes: Yes and OK to every question
    int port = 0;            // --port N: COM port N without a search; 0 = search
    std::string portPath;    // --port PATH: this device, opened as given ("" for none)
    bool trace = false;      // --trace: every byte sent and received in the session log
    bool help = false;
    bool version = false;
    bool all = false;                  // --all: every radio the search finds, at once
    std::vector<std::string> serials;  // --serial S (repeatable): these radios only
    bool check = false;                // --check: compare the versions, write nothing
    bool allowTestImages = false;      // --allow-test-images: a test build may write a real radio
    bool json = false;                 // --json: events as JSON Lines on stdout, text on stderr
    bool doctor = false;               // --doctor: what stands in the way on this computer
    bool list = false;                 // --list: the radios connected, one a line
    bool quiet = false;                // -q: only questions, failures and the end
    bool verbose = false;              // -v: every byte to and from the radio on standard error
};

struct ParsedOptions {
    bool ok = false;
    CliOptions options;
    std::string error;  // why the command line was refused, when !ok
};

// args excludes the program name. Options are read as getopt_long reads them:
// --name=value or --name value, unique abbreviations of long names, bundled
// short options (-yp 3) and "--" to end the options. The program takes no
// other arguments. --port takes a COM port number from 1 to 256 or a device
// path (anything with a '/'); a port beside --all or --serial is refused, and
// so is --json without --yes or --check (nobody is there to answer a question).
ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// The --help text: within 80 columns; the exit codes and files are in the
// manual page.
std::string UsageText(const std::string& programName);

std::string VersionText(const std::string& programName);

}  // namespace cli
