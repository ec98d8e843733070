/*
 * Checks what a terminal user reads and types: a numbered screen becomes display lines, its
 * buttons become a typed choice, and long lines wrap at blanks. Nothing is shared between the
 * tests, so they can run in any order. Most expectations hold the literal wording, so a changed
 * catalogue text has to be changed here too. The wrapping tests take a screen without a width as
 * the reference and compare the wrapped form with it word by word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli/ScreenText.h"
#include "cli/TerminalLook.h"
#include "cli/TextWrap.h"

namespace {

using cli::Choice;

// Puts a line end after the last line too, so an expected text compared with the result must end
// in one.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

TEST(ScreenText, ShowsTheCatalogueLinesOfAScreen) {
    const std::vector<std::string> lines = cli::ScreenLines(1, std::nullopt, false);
    // Lines 11 to 13, where 13 holds two line breaks: five display lines.
    ASSERT_EQ(lines.size(), 5u);
    // Searching backwards from position 0 can match at the start alone, so this compares a prefix
    // and leaves the rest of the long line open.
    EXPECT_EQ(lines[0].rfind("CAUTION: When updating the firmware, NEVER connect", 0), 0u);
    EXPECT_EQ(lines[1], "");
    // Without a width the line comes through as it is in the catalogue, its trailing blank
    // included.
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
    // The reset code closes the same line that the red code opened, so the colour cannot run on
    // into whatever is printed next.
    EXPECT_EQ(coloured[2], "\x1b[31mDO NOT turn the ZQ-5310 power OFF.\x1b[0m");
}

TEST(ScreenText, PutsTheMinutesIntoThePlan) {
    EXPECT_EQ(cli::ScreenLines(4, "9", false)[0],
              "Updating the firmware. It will take approx. 9 minutes.");
    // The minutes arrive as text, and "1" also changes the noun to the singular.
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
    // An answer counts as its first letter or its whole word, in either case and with blanks
    // around it ignored. A longer word such as "yess" is no choice, and neither is a word that
    // belongs to another screen's buttons.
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
    // A screen with one button asks nothing, yet still yields kFirst so that a caller can move on.
    // For Yes/No and OK/Cancel the script goes ahead while the end of input declines; for
    // Retry/Cancel both give up, which keeps an unattended run from looping.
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
    // The arguments are whether the output is a terminal, then the values of NO_COLOR and TERM,
    // where a null pointer means the variable is not set. A missing TERM does not prevent colour,
    // but "dumb" does.
    EXPECT_TRUE(cli::ColourWanted(true, nullptr, "xterm-256color"));
    EXPECT_TRUE(cli::ColourWanted(true, "", nullptr)) << "an empty NO_COLOR is unset";
    EXPECT_FALSE(cli::ColourWanted(true, "1", "xterm"));
    EXPECT_FALSE(cli::ColourWanted(true, nullptr, "dumb"));
    EXPECT_FALSE(cli::ColourWanted(false, nullptr, "xterm"));
}

}  // namespace

namespace {

// Every word of `text`, in order, blanks and line ends aside.
std::vector<std::string> WordsOf(const std::string& text) {
    // Stream extraction skips runs of blanks and line ends alike, so two texts that differ just in
    // where they were broken give the same list.
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(TextWrap, KeepsWordsWholeAtAnyWidth) {
    // The caution screen: long catalogue lines and a heading centred for the window.
    std::string screen;
    for (const std::string& line : cli::ScreenLines(0, std::nullopt, false)) screen += line + "\n";
    for (int width : {60, 80, 120}) {
        SCOPED_TRACE(width);
        const std::vector<std::string> lines = cli::ScreenLines(0, std::nullopt, false, width);
        std::string wrapped;
        for (const std::string& line : lines) {
            // This holds for every line without exception, so no single word of this screen may be
            // wider than 60 columns.
            EXPECT_LE(line.size(), static_cast<std::size_t>(width)) << line;
            wrapped += line + "\n";
        }
        EXPECT_EQ(WordsOf(wrapped), WordsOf(screen)) << "a word broken or lost";
        const std::string heading = "=== CAUTION ===";
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(heading) != std::string::npos;
        });
        ASSERT_NE(at, lines.end());
        const std::size_t left = at->find(heading);
        // The heading is centred anew for each width, rounding down: its 15 characters start at
        // column 22 of 60, 32 of 80 and 52 of 120.
        EXPECT_EQ(left, (static_cast<std::size_t>(width) - heading.size()) / 2) << *at;
    }
}

TEST(TextWrap, BreaksOnlyWhatDoesNotFit) {
    struct WrapCase {
        const char* name;
        const char* line;
        int width;
        std::vector<std::string> lines;
    };
    // At width 9 "one two" fits but "three four" takes 10, so three lines result. The 7 characters
    // of "== A ==" get (11 - 7) / 2 = 2 blanks in place of the 6 in the source. A heading that
    // cannot fit loses its indent and is broken like other text.
    const WrapCase cases[] = {
        {"fits: spacing kept", "MAIN CPU    1.30", 20, {"MAIN CPU    1.30"}},
        {"breaks at the last blank", "one two three four", 9, {"one two", "three", "four"}},
        {"a word too long stands whole",
         "see /dev/serial/by-id/usb-x now",
         10,
         {"see", "/dev/serial/by-id/usb-x", "now"}},
        {"centred heading", "      == A ==", 11, {"  == A =="}},
        {"heading wider than the width", "   abc def", 4, {"abc", "def"}},
        {"empty line", "", 10, {""}},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cli::WrapLine(c.line, c.width), c.lines);
    }
    // WrapText keeps the empty line between paragraphs and ends the last line even though the
    // input does not.
    EXPECT_EQ(cli::WrapText("aa bb\n\ncc", 2), "aa\nbb\n\ncc\n");
}

TEST(TextWrap, RedLinesAreColouredPieceByPiece) {
    int red = 0;
    for (const std::string& line : cli::ScreenLines(0, std::nullopt, true, 40)) {
        if (line.empty() || line.rfind("\x1b[31m", 0) != 0) continue;
        ++red;
        // Each wrapped piece must carry its own reset; a single one after the last piece would
        // leave the earlier lines open.
        EXPECT_EQ(line.substr(line.size() - 4), "\x1b[0m") << line;
    }
    // Guards the loop above, which would pass without checking anything if no line were red.
    EXPECT_GT(red, 1) << "the red caution text spans several lines at 40 columns";
}

}  // namespace
