/*
 * Works out the main window's rectangles from its outer size, going inwards: client area, outer
 * panel, inner panel, then the bar, message and buttons inside that. A taller layout is made by
 * stretching a finished one, and two further functions place windows on the screen. Everything is
 * arithmetic on the arguments, with no stored state.
 */
#include "app/MainLayout.h"

namespace {

constexpr int kToolBand = 29;  // the never-shown tool bar's band at the top
constexpr int kPanelMargin = 3;
constexpr int kPanelGapBelowBand = 2;
constexpr int kInset = 10;
constexpr int kBarHeight = 16;
constexpr double kBarRaise = 2.5;  // bar heights between the bar and the panel's bottom
constexpr int kBarBottomGap = 12;
constexpr double kButtonHeightInBars = 1.5;
constexpr int kButtonBottomGap = 2;
constexpr int kFirstButtonShift = 4;
constexpr int kFifths = 5;
constexpr double kMainTopFactor = 0.8;
constexpr double kOpeningTopFactor = 0.3;

}  // namespace

MainLayout ComputeMainLayout(int outerWidth, int outerHeight) {
    MainLayout l{};
    l.clientWidth = outerWidth - 2 * kFrameBorder;
    l.clientHeight = outerHeight - 2 * kFrameBorder - kCaptionHeight;

    const int panelTop = kToolBand + kPanelGapBelowBand;
    l.panel1 = {kPanelMargin, panelTop, l.clientWidth - 2 * kPanelMargin,
                l.clientHeight - panelTop - kPanelMargin};
    l.panelMain = {l.panel1.left + 1, l.panel1.top + 1, l.panel1.width - 2, l.panel1.height - 2};

    const int h = l.panelMain.height;
    // An outer size of 400 by 300 gives an inner panel 386 by 239, so the bar's top is 239 - 40 -
    // 12 = 187 and its width 366.
    l.progressBar = {kInset, static_cast<int>(h - kBarHeight * kBarRaise - kBarBottomGap),
                     l.panelMain.width - 2 * kInset, kBarHeight};

    const int fifth = l.progressBar.width / kFifths;
    const int buttonHeight = static_cast<int>(kBarHeight * kButtonHeightInBars);
    const int buttonTop = h - buttonHeight - kButtonBottomGap;
    // The values go in as left, height, top, width, not in LayoutRect's order.
    l.buttons.first = {fifth * 3 + kInset - kFirstButtonShift, buttonHeight, buttonTop, fifth};
    l.buttons.second = {fifth * 4 + kInset, buttonHeight, buttonTop, fifth};

    // The text area reaches 10 pixels below the buttons' top; bar and buttons lie over it.
    l.message = {kInset, kInset, l.panelMain.width - 2 * kInset, buttonTop - kInset + kInset};
    return l;
}

// Equals ComputeMainLayout for an outer height larger by extra, since each vertical value changed
// here follows the panel's height one to one.
MainLayout GrowMainLayout(MainLayout l, int extra) {
    l.clientHeight += extra;
    l.panel1.height += extra;
    l.panelMain.height += extra;
    l.progressBar.top += extra;
    l.message.height += extra;
    l.buttons.first.top += extra;
    l.buttons.second.top += extra;
    return l;
}

WindowPos MainWindowPos(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
    const int top = (screenHeight - outerHeight) / 2;
    // With a height of 300 on a screen of 1080, top is 390 and the result 312.
    return {(screenWidth - outerWidth) / 2, static_cast<int>(top * kMainTopFactor)};
}

WindowPos OpeningPos(int screenWidth, int screenHeight, int width, int height) {
    return {(screenWidth - width) / 2,
            static_cast<int>((screenHeight - height) * kOpeningTopFactor)};
}
