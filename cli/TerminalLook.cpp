#include "cli/TerminalLook.h"

#include <unistd.h>

#include <string_view>

namespace cli {

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool ColourWanted(bool terminal, const char* noColor, const char* term) {
    if (!terminal) return false;
    if (noColor != nullptr && noColor[0] != '\0') return false;
    return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace cli
