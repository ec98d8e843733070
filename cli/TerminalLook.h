#pragma once

namespace cli {

// Whether stdout is a terminal, and whether it takes colour: only a terminal,
// and only while NO_COLOR is unset or empty and TERM is not "dumb".
bool StdoutIsTerminal();
bool ColourWanted(bool terminal, const char* noColor, const char* term);
// The columns to wrap text to: the terminal's width when stdout is one that
// can tell, else kDefaultWidth.
int TerminalWidth(bool terminal);

}  // namespace cli
