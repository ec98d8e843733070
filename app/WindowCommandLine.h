#pragma once
#include <string>
#include <vector>

// The window program's command line, read before any toolkit object exists,
// so that --help and --version work without a display.
namespace startup {

struct WindowCommand {
    enum class Kind { kRun, kHelp, kVersion, kRefused };
    Kind kind = Kind::kRun;
    bool trace = false;            // --trace: the byte trace in the session log
    bool allowTestImages = false;  // --allow-test-images
    bool platformGiven = false;    // -platform NAME: the toolkit is told where to draw
    std::string error;             // why the line was refused, for kRefused
};

// args excludes the program name. Besides our options it lets through the
// toolkit's own (-platform, -display, -style, ...), which QApplication reads.
WindowCommand ReadWindowCommandLine(const std::vector<std::string>& args);

std::string WindowUsageLine(const std::string& programName);
std::string WindowHelpText(const std::string& programName);
// The version, and what the built-in images are when they are synthetic.
std::string WindowVersionText(const std::string& programName, const std::string& version,
                              bool syntheticImages);

}  // namespace startup
