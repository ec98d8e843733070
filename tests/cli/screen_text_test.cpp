#include <gtest/gtest.h>

#include "cli/ScreenText.h"
#include "cli/TerminalLook.h"

namespace {

using cli::Choice;

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(ScreenText, ShowsTheCatalogueLinesOfAScreen) {
    const std::vector<std::string> lines = cli::ScreenLines(1, std::nullopt, false);
    // Lines 11 to 13, where 13 holds two line breaks: five display lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("CAUTION: When updating the firmware, NEVER connect", 0), 0u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Connect the ZQ-5310 and the PC using with the USB cable. ");
    EXPECT_EQ(lines[4], "Then please check the RX indicator is blinking.");
}

TEST(ScreenText, MarksRedLinesOnlyInColour) {
    const std::string plain = Joined(cli::ScreenLines(6, std::nullopt, false));
    EXPECT_EQ(plain,
              "Updating the firmware in MAIN CPU.\nPlease wait a while.\n"
              "DO NOT turn the ZQ-5310 power OFF.\n");
    const std::vector<std::string> coloured = cli::ScreenLines(6, std::nullopt, true);
    ASSERT_EQ(coloured.size(), 3u);
    EXPECT_EQ(coloured[0], "Updating the firmware in MAIN CPU.");
    EXPECT_EQ(coloured[2], "\x1b[31mDO NOT turn the ZQ-5310 power OFF.\x1b[0m");
}

TEST(ScreenText, PutsTheMinutesIntoThePlan) {
    EXPECT_EQ(cli::ScreenLines(4, "9", false)[0],
              "Updating the firmware. It will take approx. 9 minutes.");
    EXPECT_EQ(cli::ScreenLines(4, "1", false)[0],
              "Updating the firmware. It will take approx. 1 minute.");
}

TEST(ScreenText, TurnsButtonsIntoChoices) {
    EXPECT_EQ(cli::ChoicePrompt(0), "[Y]es/[N]o: ");
    EXPECT_EQ(cli::ChoicePrompt(13), "[R]etry/[C]ancel: ");
    EXPECT_EQ(cli::ChoicePrompt(11), "[O]K: ");

    struct AnswerCase {
        int screen;
        const char* typed;
        Choice choice;
    };
    const AnswerCase answers[] = {
        {0, "y", Choice::kFirst},     {0, "YES", Choice::kFirst},
        {0, " no ", Choice::kSecond}, {0, "yess", Choice::kNone},
        {0, "", Choice::kNone},       {0, "ok", Choice::kNone},
        {1, "o", Choice::kFirst},     {1, "Cancel", Choice::kSecond},
        {13, "r", Choice::kFirst},    {13, "c", Choice::kSecond},
        {13, "y", Choice::kNone},     {6, "y", Choice::kNone},  // no buttons while writing
    };
    for (const AnswerCase& c : answers)
        EXPECT_EQ(cli::ReadChoice(c.screen, c.typed), c.choice)
            << "screen " << c.screen << " '" << c.typed << "'";
}

TEST(ScreenText, KnowsWhichScreensAskAndWhatScriptsAnswer) {
    struct AskCase {
        int screen;
        bool asks;
        Choice automatic;
        Choice atEnd;
    };
    const AskCase cases[] = {
        {0, true, Choice::kFirst, Choice::kSecond},    // Yes/No
        {1, true, Choice::kFirst, Choice::kSecond},    // OK/Cancel
        {4, true, Choice::kFirst, Choice::kSecond},    // Yes/No
        {6, false, Choice::kNone, Choice::kNone},      // writing: no buttons
        {11, false, Choice::kFirst, Choice::kFirst},   // OK closes
        {13, true, Choice::kSecond, Choice::kSecond},  // Retry/Cancel: never retried by a script
        {17, false, Choice::kFirst, Choice::kFirst},  {20, true, Choice::kSecond, Choice::kSecond},
        {25, false, Choice::kFirst, Choice::kFirst},
    };
    for (const AskCase& c : cases) {
        SCOPED_TRACE(c.screen);
        EXPECT_EQ(cli::ScreenAsks(c.screen), c.asks);
        EXPECT_EQ(cli::AutomaticChoice(c.screen), c.automatic);
        EXPECT_EQ(cli::ChoiceAtEndOfInput(c.screen), c.atEnd);
    }
}

}  // namespace

namespace {

TEST(TerminalLook, ColourOnlyOnATerminalWithoutNoColor) {
    EXPECT_TRUE(cli::ColourWanted(true, nullptr, "xterm-256color"));
    EXPECT_TRUE(cli::ColourWanted(true, "", nullptr)) << "an empty NO_COLOR is unset";
    EXPECT_FALSE(cli::ColourWanted(true, "1", "xterm"));
    EXPECT_FALSE(cli::ColourWanted(true, nullptr, "dumb"));
    EXPECT_FALSE(cli::ColourWanted(false, nullptr, "xterm"));
}

}  // namespace
