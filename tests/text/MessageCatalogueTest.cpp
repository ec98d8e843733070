// The catalogue checked against its tables kept here as data, typed apart from the code's.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "text/MessageCatalogue.h"
#include "text/MessageText.h"

namespace {

// Catalogue colours are plain numbers with red in the lowest byte, so 0x000000FF is pure red and
// not blue.
constexpr std::uint32_t kRed = 0x000000FF;
constexpr std::uint32_t kBlack = 0x00000000;

// One expected catalogue entry. Each row carries its own index, so it is compared by number and a
// failure names the entry.
struct CatalogueRow {
    int index;
    std::uint32_t color;
    const char* text;
};

// One expected screen: an inclusive range of catalogue entries plus the controls shown with it.
// Screen 1 runs from 11 to 13 and so covers three entries; a one-entry screen has equal ends, as
// screen 11 does with 59.
struct ScreenRow {
    int screen;
    int firstLine;
    int lastLine;
    const char* firstButton;   // nullptr: hidden
    const char* secondButton;  // nullptr: hidden
    bool progress;
};

// index, colour, text
const CatalogueRow kCatalogue[] = {
    {0, kRed, "                                                 === CAUTION ==="},
    {1, kRed,
     "Updating the firmware is very risky. If you make a mistake, the ZQ-5310 may not operate "
     "properly, and repair at an Ovak dealer or Ovak Inc. may be necessary."},
    {2, kBlack, " "},
    {3, kBlack,
     "You undertake the updating of the firmware at your own risk and responsibility. Please refer "
     "to the firmware download homepage and/or the instruction manual for the correct procedures."},
    {4, kBlack, " "},
    {5, kBlack,
     "Also, all previous settings, the memory contents, and other data will be lost when making a "
     "firmware update."},
    {6, kRed,
     "Before updating the firmware, making a backup file of the programmed contents and settings "
     "onto the SD or using the cloning software to backup onto your PC, is recommended."},
    {7, kBlack, " "},
    {8, kBlack, " "},
    {9, kBlack, "                                        Do you agree to all of the above?"},
    {10, kBlack, " "},
    {11, kRed,
     "CAUTION: When updating the firmware, NEVER connect an external device, such as the optional "
     "LK-90, to the [REMOTE] jack on the rear panel."},
    {12, kBlack, " "},
    {13, kBlack,
     "Connect the ZQ-5310 and the PC using with the USB cable. \r\n"
     "While holding down [AUTOTUNE], [XFC] and [DR], push [POWER] to turn power ON. \r\n"
     "Then please check the RX indicator is blinking."},
    {14, kBlack, "The currently installed ZQ-5310's firmware is a newer version."},
    {15, kBlack, "If you continue, the firmware will be downgraded to an older version."},
    {16, kBlack, "Do you want to continue?"},
    {17, kBlack, "Updating the firmware. It will take approx. [%WRTIME%] minutes."},
    {18, kRed, "DO NOT turn the ZQ-5310 power OFF until \"Completed\" message is displayed."},
    {19, kBlack, " "},
    {20, kBlack, "Do you wish to start the firmware update?"},
    {21, kBlack, "Connecting to the ZQ-5310."},
    {22, kBlack, "Cannot find the ZQ-5310."},
    {23, kBlack, "Please check the connection."},
    {24, kBlack, "Two or more ZQ-5310s are connected."},
    {25, kBlack, "Connect the ZQ-5310 which you are going to update the firmware."},
    {26, kBlack, "Cannot access COM port."},
    {27, kBlack, " "},
    {28, kBlack, "Check the following:"},
    {29, kBlack, " - USB cable connections."},
    {30, kBlack, " - The ZQ-5310 power is ON."},
    {31, kBlack, "No Answer form the ZQ-5310."},
    {32, kBlack, "Please check the connection."},
    {33, kBlack, "The connected ZQ-5310 cannot update."},
    {34, kBlack, "Cannot transfer the firmware of MAIN CPU."},
    {35, kBlack, "Please check the connection."},
    {36, kBlack, "Cannot transfer the firmware of CONTROLLER CPU."},
    {37, kBlack, "Please check the connection."},
    {38, kBlack, "Cannot transfer the firmware of SUB CPU."},
    {39, kBlack, "Please check the connection."},
    {40, kBlack, "Cannot transfer the firmware of DV DSP."},
    {41, kBlack, "Please check the connection."},
    {42, kBlack, "Cannot transfer the firmware of IF DSP."},
    {43, kBlack, "Please check the connection."},
    {44, kBlack, "Updating the firmware in MAIN CPU."},
    {45, kBlack, "Please wait a while."},
    {46, kRed, "DO NOT turn the ZQ-5310 power OFF."},
    {47, kBlack, "Updating the firmware in CONTROLLER CPU."},
    {48, kBlack, "Please wait a while."},
    {49, kRed, "DO NOT turn the ZQ-5310 power OFF."},
    {50, kBlack, "Updating the firmware in SUB CPU."},
    {51, kBlack, "Please wait a while."},
    {52, kRed, "DO NOT turn the ZQ-5310 power OFF."},
    {53, kBlack, "Updating the firmware in DV DSP."},
    {54, kBlack, "Please wait a while."},
    {55, kRed, "DO NOT turn the ZQ-5310 power OFF."},
    {56, kBlack, "Updating the firmware in IF DSP."},
    {57, kBlack, "Please wait a while."},
    {58, kRed, "DO NOT turn the ZQ-5310 power OFF."},
    {59, kBlack, "Firmware updating is completed. "},
    {60, kBlack, "This update is not needed."},
    {61, kBlack, "Firmware of MAIN CPU updating failed."},
    {62, kBlack, " "},
    {63, kBlack, "Turn the DC power supply OFF then ON, and try again to update."},
    {64, kBlack, "Firmware of CONTROLLER CPU updating failed."},
    {65, kBlack, " "},
    {66, kBlack, "Turn the DC power supply OFF then ON, and try again to update."},
    {67, kBlack, "Firmware of SUB CPU updating failed."},
    {68, kBlack, " "},
    {69, kBlack, "Turn the DC power supply OFF then ON, and try again to update."},
    {70, kBlack, "Firmware of DV DSP updating failed."},
    {71, kBlack, " "},
    {72, kBlack, "Turn the DC power supply OFF then ON, and try again to update."},
    {73, kBlack, "Firmware of IF DSP updating failed."},
    {74, kBlack, " "},
    {75, kBlack, "Turn the DC power supply OFF then ON, and try again to update."},
};
// screen, first line, last line, first button, second button (nullptr: hidden), progress bar
const ScreenRow kScreens[] = {
    {0, 0, 10, "Yes", "No", false},         {1, 11, 13, "OK", "Cancel", false},
    {2, 21, 21, nullptr, nullptr, false},   {3, 14, 16, "Yes", "No", false},
    {4, 17, 20, "Yes", "No", true},         {5, 21, 21, nullptr, nullptr, true},
    {6, 44, 46, nullptr, nullptr, true},    {7, 47, 49, nullptr, nullptr, true},
    {8, 50, 52, nullptr, nullptr, true},    {9, 53, 55, nullptr, nullptr, true},
    {10, 56, 58, nullptr, nullptr, true},   {11, 59, 59, "OK", nullptr, false},
    {12, 60, 60, "OK", nullptr, false},     {13, 22, 23, "Retry", "Cancel", false},
    {14, 24, 25, "Retry", "Cancel", false}, {15, 26, 30, "Retry", "Cancel", false},
    {16, 31, 32, "Retry", "Cancel", false}, {17, 33, 33, "OK", nullptr, false},
    {18, 34, 35, "Retry", "Cancel", false}, {19, 36, 37, "Retry", "Cancel", false},
    {20, 38, 39, "Retry", "Cancel", false}, {21, 40, 41, "Retry", "Cancel", false},
    {22, 42, 43, "Retry", "Cancel", false}, {23, 61, 63, "OK", nullptr, false},
    {24, 64, 66, "OK", nullptr, false},     {25, 67, 69, "OK", nullptr, false},
    {26, 70, 72, "OK", nullptr, false},     {27, 73, 75, "OK", nullptr, false},
};

// Holds the code's catalogue to the rows above. Equal sizes mean that no entry was added or lost,
// and the loop then compares colour and text row by row. A reworded entry has to change in both
// places before this passes.
TEST(MessageCatalogue, EveryEntryMatchesTheTable) {
    // This is an ASSERT because the loop below indexes MessageStrings directly and must not start
    // when the two tables differ in size.
    ASSERT_EQ(std::size(kCatalogue), static_cast<std::size_t>(kMessageCount));
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.index);
        const MESSTRING entry = MessageAt(row.index);
        EXPECT_EQ(entry.color, row.color);
        // The string_view makes this a comparison of characters, leading and trailing blanks
        // included, and not of addresses.
        EXPECT_EQ(entry.text, std::string_view(row.text));
        // For an index in range, MessageAt and a direct index into the table must give the same
        // text.
        EXPECT_EQ(MessageStrings[static_cast<std::size_t>(row.index)].text, entry.text);
    }
}

TEST(MessageCatalogue, EveryScreenMatchesTheTable) {
    ASSERT_EQ(std::size(kScreens), static_cast<std::size_t>(kScreenCount));
    for (const ScreenRow& row : kScreens) {
        SCOPED_TRACE(row.screen);
        const MessageScreen& s = MessageScreens[static_cast<std::size_t>(row.screen)];
        EXPECT_EQ(s.firstLine, row.firstLine);
        EXPECT_EQ(s.lastLine, row.lastLine);
        EXPECT_EQ(s.firstVisible, row.firstButton != nullptr);
        EXPECT_EQ(s.secondVisible, row.secondButton != nullptr);
        // A hidden button must have an empty caption in the table. The row's nullptr is turned
        // into "" first, because a string_view must not be built from a null pointer.
        EXPECT_EQ(s.firstCaption, std::string_view(row.firstButton ? row.firstButton : ""));
        EXPECT_EQ(s.secondCaption, std::string_view(row.secondButton ? row.secondButton : ""));
        EXPECT_EQ(s.progressVisible, row.progress);
        // For a number in range the lookup must return the table's own screen. The fallback covers
        // entries 0 to 0, a range that no row uses, so comparing the two ends is enough to tell
        // them apart.
        const MessageScreen viaLookup = ScreenOrDefault(row.screen);
        EXPECT_EQ(viaLookup.firstLine, s.firstLine);
        EXPECT_EQ(viaLookup.lastLine, s.lastLine);
    }
}

// Counts, for each entry, the screens whose range covers it: 0 would be a text that no screen
// shows, 2 an overlap. Entry 21 is the exception, because screens 2 and 5 both consist of it
// alone, 5 with the progress bar. The ranges come from kScreens, so the result holds for the
// code's table only while EveryScreenMatchesTheTable passes.
TEST(MessageCatalogue, EachEntryBelongsToOneScreenExceptTheSharedConnectingLine) {
    for (int index = 0; index < kMessageCount; ++index) {
        SCOPED_TRACE(index);
        // Both ends count as inside: entry 10 belongs to screen 0 and entry 11 to screen 1.
        const auto owners = std::count_if(std::begin(kScreens), std::end(kScreens), [&](auto& s) {
            return s.firstLine <= index && index <= s.lastLine;
        });
        EXPECT_EQ(owners, index == 21 ? 2 : 1);
    }
}

// Pins details that are quickly lost when the texts are retyped: runs of blanks, blanks at a
// line's end, breaks inside an entry and the set of red entries. The expected values are written
// in another form than in kCatalogue, so one slip is unlikely to pass both tests.
TEST(MessageCatalogue, EntriesThatAreEasyToGetWrong) {
    const std::string caution(MessageAt(0).text);
    // The leading blanks are given as a number, since a run of 49 cannot be checked by eye.
    EXPECT_EQ(caution, std::string(49, ' ') + "=== CAUTION ===");
    EXPECT_EQ(std::string(MessageAt(9).text),
              std::string(40, ' ') + "Do you agree to all of the above?");

    // Entry 13 is a single entry with two breaks inside it, hence three lines. The size is
    // asserted because connect[2] is read below.
    const std::vector<std::string> connect = SplitLines(MessageAt(13).text);
    ASSERT_EQ(connect.size(), 3u);
    // Two line feeds for three lines: the text does not end in a break, which would add an empty
    // fourth line.
    EXPECT_EQ(std::count(MessageAt(13).text.begin(), MessageAt(13).text.end(), '\n'), 2);
    // SplitLines removes the break alone; the blank before it stays on the line.
    EXPECT_EQ(connect[0].back(), ' ');
    EXPECT_EQ(connect[1].back(), ' ');
    EXPECT_EQ(connect[2], "Then please check the RX indicator is blinking.");

    // The blank at the end belongs to the entry. The panel shows it as well, while the spoken form
    // trims it.
    EXPECT_EQ(MessageAt(59).text, "Firmware updating is completed. ");
    EXPECT_EQ(MessageAt(31).text, "No Answer form the ZQ-5310.");

    // The ten rows that kCatalogue marks kRed, by number. The loop visits the other entries too,
    // so one that turns red by mistake fails just like one that loses its red.
    const int redEntries[] = {0, 1, 6, 11, 18, 46, 49, 52, 55, 58};
    for (int index = 0; index < kMessageCount; ++index) {
        const bool red =
            std::find(std::begin(redEntries), std::end(redEntries), index) != std::end(redEntries);
        EXPECT_EQ(MessageAt(index).color, red ? kRed : kBlack) << index;
    }
}

TEST(MessageCatalogue, OutOfRangeLookupsAreHarmless) {
    // kMessageCount is the first index past the end, the one an off-by-one check would let
    // through. Cast to size_t without a check, -1 would become a huge offset.
    for (int index : {-1, kMessageCount, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(MessageAt(index).text.empty());
        EXPECT_EQ(MessageAt(index).color, kBlack);
    }
    for (int screen : {-1, kScreenCount, 40, 255}) {
        SCOPED_TRACE(screen);
        // An unknown screen gets a fixed fallback: entry 0 alone, OK and Cancel both visible, no
        // progress bar. The panel test shows screen 40 to see the same thing in the widgets.
        const MessageScreen s = ScreenOrDefault(screen);
        EXPECT_EQ(s.firstLine, 0);
        EXPECT_EQ(s.lastLine, 0);
        EXPECT_EQ(s.firstCaption, "OK");
        EXPECT_EQ(s.secondCaption, "Cancel");
        EXPECT_TRUE(s.firstVisible);
        EXPECT_TRUE(s.secondVisible);
        EXPECT_FALSE(s.progressVisible);
    }
}

// ReplaceFirst changes the string in place and returns whether the pattern was found. Matching is
// case-sensitive, so "Minutes minutes" changes only in its second word. An empty pattern counts as
// not found, although std::string::find would report a match at position 0. An empty replacement
// deletes the match, which turns "abc" into "".
TEST(MessageText, ReplaceFirstReplacesOnlyTheFirstExactMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        bool replaced;
        const char* result;
    };
    const Case cases[] = {
        {"a [%WRTIME%] b [%WRTIME%]", "[%WRTIME%]", "7", true, "a 7 b [%WRTIME%]"},
        {"no placeholder", "[%WRTIME%]", "7", false, "no placeholder"},
        {"Minutes minutes", "minutes", "minute", true, "Minutes minute"},
        {"MINUTES", "minutes", "minute", false, "MINUTES"},
        {"abc", "", "x", false, "abc"},
        {"abc", "abc", "", true, ""},
        {"", "a", "b", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case needs its own copy, because ReplaceFirst writes into it. Without a match it
        // must come back unchanged.
        std::string text = c.text;
        EXPECT_EQ(ReplaceFirst(text, c.pattern, c.replacement), c.replaced);
        EXPECT_EQ(text, c.result);
    }
}

// With "1" the line changes in two places: the placeholder becomes 1 and "minutes" becomes
// "minute". "11" and "12" keep the plural, so it is the whole value that counts and not its first
// character; "0" is plural too.
TEST(MessageText, MinutesFillThePlaceholderAndOneMinuteIsSingular) {
    const std::string_view line = MessageAt(17).text;
    struct Case {
        // nullopt leaves the line as it is, with the placeholder still in it.
        std::optional<std::string_view> minutes;
        const char* shown;
    };
    const Case cases[] = {
        {std::nullopt, "Updating the firmware. It will take approx. [%WRTIME%] minutes."},
        {"1", "Updating the firmware. It will take approx. 1 minute."},
        {"12", "Updating the firmware. It will take approx. 12 minutes."},
        {"11", "Updating the firmware. It will take approx. 11 minutes."},
        {"0", "Updating the firmware. It will take approx. 0 minutes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(SubstituteMinutes(line, c.minutes), c.shown);
    }
    // Lines without the placeholder are left alone, even with a time of 1.
    EXPECT_EQ(SubstituteMinutes("Please wait a while.", "1"), "Please wait a while.");
    // The singular depends on the value passed in and not on the number in the line: "1" shortens
    // the word here although the text says 5 and has no placeholder.
    EXPECT_EQ(SubstituteMinutes("5 minutes", "1"), "5 minute");
}

// The result has one line more than the text has breaks, so even "" gives one empty line. "\r\n"
// counts as a single break, and a lone "\n" or "\r" as one each. A break at the end therefore
// leaves an empty last line, and two in a row leave an empty line between them.
TEST(MessageText, SplitLinesBreaksAtLineEnds) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitLines(""), V{""});
    EXPECT_EQ(SplitLines(" "), V{" "});
    EXPECT_EQ(SplitLines("a\r\nb"), (V{"a", "b"}));
    EXPECT_EQ(SplitLines("a\nb\rc"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitLines("a\r\n"), (V{"a", ""}));
    EXPECT_EQ(SplitLines("a\r\n\r\nb"), (V{"a", "", "b"}));
}

}  // namespace
