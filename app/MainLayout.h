#pragma once
#include "text/MessagePanel.h"

// The main window's geometry, computed from its outer size. Rectangles are
// {left, top, width, height}; Panel1 and Panel_Main in the window's client
// coordinates, the rest in Panel_Main's.
struct LayoutRect {
    int left;
    int top;
    int width;
    int height;
};

struct MainLayout {
    int clientWidth;
    int clientHeight;
    LayoutRect panel1;
    LayoutRect panelMain;
    LayoutRect progressBar;
    LayoutRect message;
    ButtonLayout buttons;
};

// The frame a single-border captioned window adds to its client area.
inline constexpr int kFrameBorder = 3;
inline constexpr int kCaptionHeight = 19;

MainLayout ComputeMainLayout(int outerWidth, int outerHeight);

// The same layout taller by extra pixels, for a message that would otherwise
// be cut: the message area grows, and what stands below it moves down.
MainLayout GrowMainLayout(MainLayout layout, int extra);

// Window positions on a screen of the given size.
struct WindowPos {
    int left;
    int top;
};
// The main window: centred across, a little above centre (0.8 of the centred top).
WindowPos MainWindowPos(int screenWidth, int screenHeight, int outerWidth, int outerHeight);
// The agreement screen: centred across, its top at 0.3 of the free height.
WindowPos OpeningPos(int screenWidth, int screenHeight, int width, int height);
