#pragma once
#include <string>
#include <vector>

// The terminal front end's command line.
namespace cli {

struct CliOptions {
    bool assumeYes = false;  // --yes: Yes and OK to every question
    int port = 0;            // --port N: COM port N without a search; 0 = search
    bool trace = false;      // --trace: every byte sent and received in the session log
    bool help = false;
    bool version = false;
    bool all = false;                  // --all: every radio the search finds, at once
    std::vector<std::string> serials;  // --serial S (repeatable): these radios only
    bool check = false;                // --check: compare the versions, write nothing
    bool doctor = false;               // --doctor: what stands in the way on this computer
};

struct ParsedOptions {
    bool ok = false;
    CliOptions options;
    std::string error;  // why the command line was refused, when !ok
};

// args excludes the program name. Accepts --yes/-y, --port N, --port=N, -p N,
// --all, --serial S, --serial=S, --check, --trace, --help/-h and --version/-V; a port
// outside 1 to 256 is refused, and so is a port beside --all or --serial.
ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// The --help text, with the exit codes.
std::string UsageText(const std::string& programName);

std::string VersionText(const std::string& programName);

}  // namespace cli
