#include "app/DisplayCheck.h"

#include <string_view>

namespace startup {
namespace {

// On a line of its own, so that no line passes 80 columns behind the program's name.
constexpr const char* kUseTheTerminalProgram =
    "\nTo update from a terminal or over SSH, use zq5310-update-cli.";

bool Set(const char* value) {
    return value != nullptr && value[0] != '\0';
}

}  // namespace

std::string NoDisplayReason(const char* qpaPlatform, const char* display,
                            const char* waylandDisplay, bool platformGiven) {
    if (platformGiven) return {};
    const std::string_view platform = Set(qpaPlatform) ? qpaPlatform : "";
    const bool x11 = Set(display);
    const bool wayland = Set(waylandDisplay);
    // A platform list ("wayland;xcb") is tried in order: any one that can draw will do.
    const bool wantsX11 = platform.find("xcb") != std::string_view::npos;
    const bool wantsWayland = platform.find("wayland") != std::string_view::npos;
    if (!platform.empty() && !wantsX11 && !wantsWayland) return {};  // offscreen, vnc, eglfs...
    if ((x11 && (platform.empty() || wantsX11)) || (wayland && (platform.empty() || wantsWayland)))
        return {};
    if (!platform.empty())
        return "no display for the platform '" + std::string(platform) + "':\n" +
               (wantsX11 ? "DISPLAY" : "") + (wantsX11 && wantsWayland ? " and " : "") +
               (wantsWayland ? "WAYLAND_DISPLAY" : "") +
               (wantsX11 && wantsWayland ? " are unset." : " is unset.") + kUseTheTerminalProgram;
    return std::string("no graphical display: DISPLAY and WAYLAND_DISPLAY are unset.") +
           kUseTheTerminalProgram;
}

std::string DisplayFailedText(const char* display, const char* waylandDisplay) {
    std::string named;
    if (Set(display)) named = std::string("DISPLAY=") + display;
    if (Set(waylandDisplay))
        named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + waylandDisplay;
    if (named.empty()) named = "none is named";
    return "the display cannot be opened (" + named + ")." + kUseTheTerminalProgram;
}

}  // namespace startup
