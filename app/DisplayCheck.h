#pragma once
#include <string>

// Whether the window program has somewhere to draw, asked before the toolkit
// starts: without a display the toolkit would abort the process.
namespace startup {

// Why there is no display, as a sentence for standard error; "" when there is
// one, or when the toolkit was told where to draw (-platform, or a
// QT_QPA_PLATFORM that needs no display server). Null stands for unset.
std::string NoDisplayReason(const char* qpaPlatform, const char* display,
                            const char* waylandDisplay, bool platformGiven);

// The sentence for a display that was named but could not be opened. Null stands for unset.
std::string DisplayFailedText(const char* display, const char* waylandDisplay);

}  // namespace startup
