#pragma once
#include <string>
#include <vector>

// The terminal front end's command line.
namespace cli {

struct CliOptions {
    bool assumeYes = false;  // --yes: Yes and OK to every question
    int port = 0;            // --port N: COM port N without a search; 0 = search
    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    bool ok = false;
    CliOptions options;
    std::string error;  // why the command line was refused, when !ok
};

// args excludes the program name. Accepts --yes/-y, --port N, --port=N, -p N,
// --help/-h and --version/-V; a port outside 1 to 256 is refused.
ParsedOptions ParseCliOptions(const std::vector<std::string>& args);

// The --help text, with the exit codes.
std::string UsageText(const std::string& programName);

std::string VersionText(const std::string& programName);

}  // namespace cli
