#pragma once
#include <array>
#include <string>
#include <string_view>

#include "flow/Screens.h"

// The update's screen flow as data, shared by every front end: which screen
// follows each step result of the sequence, what the first button does on each
// screen, and the texts derived from the sequence's getters. Nothing here knows
// of widgets or terminals.
namespace flow {

inline constexpr int kKeepScreen = -1;  // the screen shown stays as it is

// The port search: attempts, their spacing, and the delay before the first.
inline constexpr int kSearchAttempts = 4;
inline constexpr int kSearchRetryMs = 3000;
inline constexpr int kSearchDelayAfterConfirmMs = 50;
inline constexpr int kSearchDelayAfterRestartMs = 0;

// Sequence states in which it waits for the window (idle: the port may change).
inline constexpr int kLastIdleState = 4;
// An area is being written from the radio's yes to its select byte to the wait
// after its end frame; after areas 1 and 4 the run waits for the radio's restart.
inline constexpr int kFirstAreaWritingState = 16;
inline constexpr int kLastAreaWritingState = 39;
inline constexpr int kRestartWaitState = 40;

// What the window does for one result: the screen to show (kKeepScreen for
// none), whether the critical-stop sound comes first, whether the screen takes
// the minutes text, and whether the port search starts again at once.
struct ResultAction {
    int screen = kKeepScreen;
    bool beep = false;
    bool withMinutes = false;
    bool restartSearch = false;
};

// Screens by area: slots for areas 0 to 7, and the screen for any other area.
struct AreaScreens {
    std::array<int, 8> byArea;
    int otherArea;
};

struct ResultRow {
    int result;
    AreaScreens screens;
    bool beep;
    bool withMinutes;
    bool restartSearch;
};

// The table itself, one row per result code that has an effect; a code that
// is not here changes nothing (it is still cleared).
const std::array<ResultRow, 22>& ResultTable();

// The row for result (0 for none) with the area in hand resolved.
ResultAction ActionForResult(int result, int area);

// What the first button does on a screen.
enum class ConfirmKind {
    kNothing,
    kShowScreen,           // show `screen`
    kShowScreenAndSearch,  // show `screen` and start the port search after a short delay
    kCloseWindow,
};

struct ConfirmAction {
    ConfirmKind kind = ConfirmKind::kNothing;
    int screen = kKeepScreen;
    bool withMinutes = false;
};

const std::array<ConfirmAction, kLastScreen + 1>& ConfirmTable();

// The first button's action on currentScreen; nothing for a screen outside 0 to 27.
ConfirmAction ActionForConfirm(int currentScreen);

// Leaving on these screens says farewell to the radio first (the user declined the plan).
bool ExitSendsFarewell(int currentScreen);

// The writing screens, during which the window must not close.
bool InWritingScreen(int currentScreen);

// The estimated writing time in whole minutes, as shown: (seconds + 79) / 60,
// that is the time plus 20 s, rounded up.
std::string MinutesText(int totalWriteSeconds);
// The same with its unit, for the program's own lines: "1 minute", "9 minutes".
std::string MinutesPhrase(int totalWriteSeconds);

// The window and application title: "%3d%% - %s" with the percent of
// progress (0 to 255) while writing, the application title alone otherwise.
std::string TitleText(bool writing, int progress, std::string_view appTitle);

}  // namespace flow
