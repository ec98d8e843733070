#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/MessageCatalogue.h"

// A catalogue screen as terminal text: its lines, its buttons as the choices
// of a question, and the reading of a typed answer.
namespace cli {

// The screen's catalogue lines as display lines without line ends, wrapped
// and centred for `width` columns (0: as the catalogue has them). Red lines
// are wrapped in the terminal's red when `colour` is set. With minutesText the
// writing-time placeholder takes the minutes.
std::vector<std::string> ScreenLines(int screen, std::optional<std::string_view> minutesText,
                                     bool colour, int width = 0);
// The same for a screen shown in another shape than the catalogue's.
std::vector<std::string> ScreenLines(const MessageScreen& screen,
                                     std::optional<std::string_view> minutesText, bool colour,
                                     int width = 0);

enum class Choice { kNone, kFirst, kSecond };

// True when the screen offers a choice to make (it has a second button, or
// its first button does more than close the program).
bool ScreenAsks(int screen);

// The choices as typed by the user, e.g. "[Y]es/[N]o: ".
std::string ChoicePrompt(int screen);

// The button a typed answer names: a case-insensitive start of one visible
// caption ("y", "Yes", "c", "cancel"); kNone when empty, unknown or ambiguous.
Choice ReadChoice(int screen, std::string_view answer);

// The choice --yes makes: Yes or OK (the first button), but Cancel where the
// first button is Retry, so that a script never loops on a failure.
Choice AutomaticChoice(int screen);

// The choice when the keyboard has nothing more to say (end of input): the
// negative button where there is one.
Choice ChoiceAtEndOfInput(int screen);

}  // namespace cli
