#include "flow/ResultTable.h"

#include <cstdio>

namespace flow {
namespace {

constexpr int kMaxProgress = 255;
constexpr int kMinuteRoundUpSeconds = 79;  // 20 s of margin, then rounded up to a minute
constexpr int kSecondsPerMinute = 60;

constexpr AreaScreens Fixed(int screen) {
    return {{screen, screen, screen, screen, screen, screen, screen, screen}, screen};
}

constexpr AreaScreens kKeep = Fixed(kKeepScreen);

// A failure while writing: "updating area n failed", areas 2-5 by name, any other as area 1.
constexpr AreaScreens kUpdateFailed = {{23, 23, 24, 25, 26, 27, 23, 23}, 23};
// A version that cannot be accepted: "cannot transfer area n".
constexpr AreaScreens kTransferFailed = {{18, 18, 19, 20, 21, 22, 18, 18}, 18};
// The end of a run: nothing written (area 0), refused (area 7, its screen already shown), done.
constexpr AreaScreens kRunOver = {{12, 11, 11, 11, 11, 11, 11, kKeepScreen}, 11};

constexpr bool kBeep = true;
constexpr bool kMinutes = true;
constexpr bool kSearch = true;

// clang-format off
constexpr std::array<ResultRow, 22> kResultTable = {{
    // result  screens            beep    minutes  search again
    {3,  Fixed(15),        kBeep,  false,    false},
    {4,  kUpdateFailed,    kBeep,  false,    false},
    {5,  Fixed(16),        kBeep,  false,    false},
    {6,  kUpdateFailed,    kBeep,  false,    false},
    {7,  kUpdateFailed,    kBeep,  false,    false},
    {8,  kUpdateFailed,    kBeep,  false,    false},
    {9,  kUpdateFailed,    kBeep,  false,    false},
    {11, kTransferFailed,  kBeep,  false,    false},
    {12, Fixed(16),        kBeep,  false,    false},
    {13, kUpdateFailed,    kBeep,  false,    false},
    {14, kTransferFailed,  kBeep,  false,    false},
    {15, kUpdateFailed,    kBeep,  false,    false},
    {16, Fixed(17),        kBeep,  false,    false},
    {17, Fixed(6),         false,  false,    false},
    {18, Fixed(7),         false,  false,    false},
    {19, Fixed(8),         false,  false,    false},
    {20, Fixed(9),         false,  false,    false},
    {21, Fixed(10),        false,  false,    false},
    {22, Fixed(4),         false,  kMinutes, false},
    {23, Fixed(3),         false,  false,    false},
    {24, kKeep,            false,  false,    kSearch},
    {25, kRunOver,         false,  false,    false},
}};

constexpr ConfirmAction kNothing{};
constexpr ConfirmAction Show(int screen) { return {ConfirmKind::kShowScreen, screen, false}; }
constexpr ConfirmAction kBackToStart = Show(kScreenConnect);
constexpr ConfirmAction kClose{ConfirmKind::kCloseWindow, kKeepScreen, false};

constexpr std::array<ConfirmAction, kLastScreen + 1> kConfirmTable = {{
    /* 0 */ kNothing,
    /* 1 */ {ConfirmKind::kShowScreenAndSearch, 2, false},
    /* 2 */ kNothing,
    /* 3 */ {ConfirmKind::kShowScreen, 4, kMinutes},
    /* 4 */ {ConfirmKind::kShowScreenAndSearch, 5, false},
    /* 5 to 10: connecting and writing have no first button */
    kNothing, kNothing, kNothing, kNothing, kNothing, kNothing,
    /* 11, 12 */ kClose, kClose,
    /* 13 to 16 */ kBackToStart, kBackToStart, kBackToStart, kBackToStart,
    /* 17 */ kClose,
    /* 18 to 22 */ kBackToStart, kBackToStart, kBackToStart, kBackToStart, kBackToStart,
    /* 23 to 27 */ kClose, kClose, kClose, kClose, kClose,
}};
// clang-format on

}  // namespace

const std::array<ResultRow, 22>& ResultTable() {
    return kResultTable;
}

ResultAction ActionForResult(int result, int area) {
    for (const ResultRow& row : kResultTable) {
        if (row.result != result) continue;
        const bool known = area >= 0 && area < static_cast<int>(row.screens.byArea.size());
        const int screen =
            known ? row.screens.byArea[static_cast<std::size_t>(area)] : row.screens.otherArea;
        return {screen, row.beep, row.withMinutes, row.restartSearch};
    }
    return {};
}

const std::array<ConfirmAction, kLastScreen + 1>& ConfirmTable() {
    return kConfirmTable;
}

ConfirmAction ActionForConfirm(int currentScreen) {
    if (currentScreen < 0 || currentScreen > kLastScreen) return {};
    return kConfirmTable[static_cast<std::size_t>(currentScreen)];
}

bool ExitSendsFarewell(int currentScreen) {
    return currentScreen == 3 || currentScreen == 4;
}

bool InWritingScreen(int currentScreen) {
    return currentScreen >= kFirstWritingScreen && currentScreen <= kLastWritingScreen;
}

std::string MinutesText(int totalWriteSeconds) {
    return std::to_string((totalWriteSeconds + kMinuteRoundUpSeconds) / kSecondsPerMinute);
}

std::string MinutesPhrase(int totalWriteSeconds) {
    const std::string minutes = MinutesText(totalWriteSeconds);
    return minutes + (minutes == "1" ? " minute" : " minutes");
}

std::string TitleText(bool writing, int progress, std::string_view appTitle) {
    if (!writing) return std::string(appTitle);
    const int percent = progress * 100 / kMaxProgress;
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% - ", percent);
    return head + std::string(appTitle);
}

}  // namespace flow
