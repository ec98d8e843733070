#pragma once
#include <string>

namespace platform {

// Shows a fatal message and ends the process abnormally. The link layer knows
// nothing of widgets: the application installs a handler that shows a message
// box; without one the text goes to standard error.
using FatalHandler = void (*)(const std::string& text);

void SetFatalHandler(FatalHandler handler);
[[noreturn]] void FatalStop(const std::string& text);

}  // namespace platform
