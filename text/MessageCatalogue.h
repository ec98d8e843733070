#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// Colours in the 0x00BBGGRR layout; only these two occur in the catalogue.
inline constexpr std::uint32_t kMessageRed = 0x000000FF;
inline constexpr std::uint32_t kMessageBlack = 0x00000000;

// One catalogue line. A text may hold CR LF breaks: it is then shown as several lines of the
// same colour. The texts are constant data and live for the whole process.
struct MESSTRING {
    std::uint32_t color;
    std::string_view text;
};

// One message screen: a run of catalogue lines with its buttons and progress bar. A hidden
// button's caption is empty.
struct MessageScreen {
    int firstLine;
    int lastLine;  // inclusive
    std::string_view firstCaption;
    std::string_view secondCaption;
    bool firstVisible;
    bool secondVisible;
    bool progressVisible;
};

inline constexpr int kMessageCount = 76;
inline constexpr int kScreenCount = 28;

extern const std::array<MESSTRING, kMessageCount> MessageStrings;
extern const std::array<MessageScreen, kScreenCount> MessageScreens;

// Entry index (0 to 75); an index outside the catalogue gives an empty black line.
MESSTRING MessageAt(int index);

// What a screen number shows; outside 0 to 27 the fallback: entry 0 alone, "OK" and "Cancel"
// both shown, no progress bar.
MessageScreen ScreenOrDefault(int screenNumber);
