/*
 * Reports whether stdout is a terminal, whether to colour it and how many columns it has.
 */
#include "cli/TerminalLook.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

#include "cli/TextWrap.h"

namespace cli {

bool StdoutIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool ColourWanted(bool terminal, const char* noColor, const char* term) {
    if (!terminal) return false;
    if (noColor != nullptr && noColor[0] != '\0') return false;
    // An unset TERM still allows colour.
    return term == nullptr || std::string_view(term) != "dumb";
}

int TerminalWidth(bool terminal) {
    winsize size{};
    // A terminal that reports 0 columns also gets the default.
    if (!terminal || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return kDefaultWidth;
    return size.ws_col;
}

}  // namespace cli
