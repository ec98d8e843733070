/*
 * Holds the message texts and the screens built from them as two constant tables tied together by
 * position. A screen row names an inclusive run of entries, so inserting, removing or moving a
 * text shifts what later rows show unless their numbers change too. ShowScreen and SpokenScreen
 * fetch a row through ScreenOrDefault, then walk its run and fetch entries through MessageAt. Both
 * accessors check the range and return small copies whose string views point at literals, so
 * nothing has to be freed. Rows may share entries: screens 2 and 5 both show entry 21 and differ
 * only in the progress bar.
 */
#include "text/MessageCatalogue.h"

namespace {
// The colour carries meaning beyond its look: the panel code puts "Warning: " before red lines in
// the spoken text. Changing an entry between R and B therefore changes what a screen reader is
// given as well.
constexpr std::uint32_t R = kMessageRed;
constexpr std::uint32_t B = kMessageBlack;

// The range is inclusive, so 0 to 0 is one entry, the caution heading. As the second button is
// visible, ShowScreen gives the focus to "Cancel" here.
constexpr MessageScreen kFallbackScreen{0, 0, "OK", "Cancel", true, true, false};
}  // namespace

// Constant-initialised, so usable from any other static initialiser.
constinit const std::array<MESSTRING, kMessageCount> MessageStrings{{
    {R, "                                                 === CAUTION ==="},
    {R,
     "Updating the firmware is very risky. If you make a mistake, the ZQ-5310 may not operate "
     "properly, and repair at an Ovak dealer or Ovak Inc. may be necessary."},
    {B, " "},
    {B,
     "You undertake the updating of the firmware at your own risk and responsibility. Please "
     "refer to the firmware download homepage and/or the instruction manual for the correct "
     "procedures."},
    {B, " "},
    {B,
     "Also, all previous settings, the memory contents, and other data will be lost when making "
     "a firmware update."},
    {R,
     "Before updating the firmware, making a backup file of the programmed contents and settings "
     "onto the SD or using the cloning software to backup onto your PC, is recommended."},
    {B, " "},
    {B, " "},
    {B, "                                        Do you agree to all of the above?"},
    {B, " "},
    {R,
     "CAUTION: When updating the firmware, NEVER connect an external device, such as the "
     "optional LK-90, to the [REMOTE] jack on the rear panel."},
    {B, " "},
    {B,
     "Connect the ZQ-5310 and the PC using with the USB cable. \r\n"
     "While holding down [AUTOTUNE], [XFC] and [DR], push [POWER] to turn power ON. \r\n"
     "Then please check the RX indicator is blinking."},
    {B, "The currently installed ZQ-5310's firmware is a newer version."},
    {B, "If you continue, the firmware will be downgraded to an older version."},
    {B, "Do you want to continue?"},
    {B, "Updating the firmware. It will take approx. [%WRTIME%] minutes."},
    {R, "DO NOT turn the ZQ-5310 power OFF until \"Completed\" message is displayed."},
    {B, " "},
    {B, "Do you wish to start the firmware update?"},
    {B, "Connecting to the ZQ-5310."},
    {B, "Cannot find the ZQ-5310."},
    {B, "Please check the connection."},
    {B, "Two or more ZQ-5310s are connected."},
    {B, "Connect the ZQ-5310 which you are going to update the firmware."},
    {B, "Cannot access COM port."},
    {B, " "},
    {B, "Check the following:"},
    {B, " - USB cable connections."},
    {B, " - The ZQ-5310 power is ON."},
    {B, "No Answer form the ZQ-5310."},
    {B, "Please check the connection."},
    {B, "The connected ZQ-5310 cannot update."},
    {B, "Cannot transfer the firmware of MAIN CPU."},
    {B, "Please check the connection."},
    {B, "Cannot transfer the firmware of CONTROLLER CPU."},
    {B, "Please check the connection."},
    {B, "Cannot transfer the firmware of SUB CPU."},
    {B, "Please check the connection."},
    {B, "Cannot transfer the firmware of DV DSP."},
    {B, "Please check the connection."},
    {B, "Cannot transfer the firmware of IF DSP."},
    {B, "Please check the connection."},
    {B, "Updating the firmware in MAIN CPU."},
    {B, "Please wait a while."},
    {R, "DO NOT turn the ZQ-5310 power OFF."},
    {B, "Updating the firmware in CONTROLLER CPU."},
    {B, "Please wait a while."},
    {R, "DO NOT turn the ZQ-5310 power OFF."},
    {B, "Updating the firmware in SUB CPU."},
    {B, "Please wait a while."},
    {R, "DO NOT turn the ZQ-5310 power OFF."},
    {B, "Updating the firmware in DV DSP."},
    {B, "Please wait a while."},
    {R, "DO NOT turn the ZQ-5310 power OFF."},
    {B, "Updating the firmware in IF DSP."},
    {B, "Please wait a while."},
    {R, "DO NOT turn the ZQ-5310 power OFF."},
    {B, "Firmware updating is completed. "},
    {B, "This update is not needed."},
    {B, "Firmware of MAIN CPU updating failed."},
    {B, " "},
    {B, "Turn the DC power supply OFF then ON, and try again to update."},
    {B, "Firmware of CONTROLLER CPU updating failed."},
    {B, " "},
    {B, "Turn the DC power supply OFF then ON, and try again to update."},
    {B, "Firmware of SUB CPU updating failed."},
    {B, " "},
    {B, "Turn the DC power supply OFF then ON, and try again to update."},
    {B, "Firmware of DV DSP updating failed."},
    {B, " "},
    {B, "Turn the DC power supply OFF then ON, and try again to update."},
    {B, "Firmware of IF DSP updating failed."},
    {B, " "},
    {B, "Turn the DC power supply OFF then ON, and try again to update."},
}};

// first line, last line, first caption, second caption, first shown, second shown, progress
constinit const std::array<MessageScreen, kScreenCount> MessageScreens{{
    {0, 10, "Yes", "No", true, true, false},         // 0 caution and agreement
    {11, 13, "OK", "Cancel", true, true, false},     // 1 how to connect
    {21, 21, "", "", false, false, false},           // 2 connecting
    {14, 16, "Yes", "No", true, true, false},        // 3 downgrade?
    {17, 20, "Yes", "No", true, true, true},         // 4 writing time, start?
    {21, 21, "", "", false, false, true},            // 5 connecting, with progress
    {44, 46, "", "", false, false, true},            // 6 writing MAIN CPU
    {47, 49, "", "", false, false, true},            // 7 writing CONTROLLER CPU
    {50, 52, "", "", false, false, true},            // 8 writing SUB CPU
    {53, 55, "", "", false, false, true},            // 9 writing DV DSP
    {56, 58, "", "", false, false, true},            // 10 writing IF DSP
    {59, 59, "OK", "", true, false, false},          // 11 completed
    {60, 60, "OK", "", true, false, false},          // 12 not needed
    {22, 23, "Retry", "Cancel", true, true, false},  // 13 radio not found
    {24, 25, "Retry", "Cancel", true, true, false},  // 14 two or more radios
    {26, 30, "Retry", "Cancel", true, true, false},  // 15 COM port not accessible
    {31, 32, "Retry", "Cancel", true, true, false},  // 16 no answer
    {33, 33, "OK", "", true, false, false},          // 17 radio cannot be updated
    {34, 35, "Retry", "Cancel", true, true, false},  // 18 transfer failed, MAIN CPU
    {36, 37, "Retry", "Cancel", true, true, false},  // 19 transfer failed, CONTROLLER CPU
    {38, 39, "Retry", "Cancel", true, true, false},  // 20 transfer failed, SUB CPU
    {40, 41, "Retry", "Cancel", true, true, false},  // 21 transfer failed, DV DSP
    {42, 43, "Retry", "Cancel", true, true, false},  // 22 transfer failed, IF DSP
    {61, 63, "OK", "", true, false, false},          // 23 update failed, MAIN CPU
    {64, 66, "OK", "", true, false, false},          // 24 update failed, CONTROLLER CPU
    {67, 69, "OK", "", true, false, false},          // 25 update failed, SUB CPU
    {70, 72, "OK", "", true, false, false},          // 26 update failed, DV DSP
    {73, 75, "OK", "", true, false, false},          // 27 update failed, IF DSP
}};

// Returns the entry as stored, without filling in or splitting anything. Entry 17 still contains
// [%WRTIME%], which RenderLine passes through SubstituteMinutes while SpokenScreen does not, and
// entry 13 still contains CR LF breaks, which both callers hand to SplitLines.
MESSTRING MessageAt(int index) {
    // The check must come before the cast to an unsigned type, where -1 would become a huge index.
    // It relies on kMessageCount matching the rows written in the table: too many rows fail to
    // compile, but missing ones are silently filled with empty black entries. With 76 entries,
    // index 75 is the last accepted and 76 gets the empty line.
    if (index < 0 || index >= kMessageCount) return {kMessageBlack, {}};
    return MessageStrings[static_cast<std::size_t>(index)];
}

// Drawing and speaking both go through this lookup, so an unknown number leads to the same
// fallback in ShowScreen and SpokenScreen. The result is a copy, and its captions stay valid for
// the life of the process because they view string literals.
MessageScreen ScreenOrDefault(int screenNumber) {
    // Screen 27 is the last row; 28 and -1 both take the fallback. The row position is the screen
    // number, so reordering rows changes what existing callers display.
    if (screenNumber < 0 || screenNumber >= kScreenCount) return kFallbackScreen;
    // Screen 4, for example, gives entries 17 to 20, "Yes" and "No", and a visible progress bar. A
    // loop over the run has to include lastLine, or the closing question in entry 20 would be
    // dropped.
    return MessageScreens[static_cast<std::size_t>(screenNumber)];
}
