// The window program's command line and its display check, read before the
// toolkit starts.
#include <gtest/gtest.h>

#include <sstream>

#include "app/DisplayCheck.h"
#include "app/WindowCommandLine.h"

namespace {

using startup::WindowCommand;
using Kind = startup::WindowCommand::Kind;

// Runs tables of argument lists and display settings through the startup functions and compares
// the plain values that come back. A command line yields a kind, an error text and flags, and the
// error is filled exactly when the kind is kRefused. The display check yields an empty string when
// a window can be drawn, and a reason otherwise. Each input is passed as an argument and no state
// is shared, so the tests can run in any order.
TEST(WindowCommandLine, ReadsOursAndLetsTheToolkitsThrough) {
    struct LineCase {
        const char* name;
        std::vector<std::string> args;
        Kind kind;
        bool trace;
        bool allow;
        bool platform;
    };
    // An option that takes a value uses up the next word: "offscreen" after -platform is no
    // operand, while "file.mot" alone is refused as one.
    const LineCase cases[] = {
        {"nothing", {}, Kind::kRun, false, false, false},
        {"trace and test images",
         {"--trace", "--allow-test-images"},
         Kind::kRun,
         true,
         true,
         false},
        {"help wins", {"--trace", "-h", "--bogus"}, Kind::kHelp, false, false, false},
        {"version", {"--version"}, Kind::kVersion, false, false, false},
        // As the toolkit reads them: one dash or two, the value as the next word.
        {"toolkit platform", {"-platform", "offscreen"}, Kind::kRun, false, false, true},
        {"toolkit platform, two dashes", {"--platform", "vnc"}, Kind::kRun, false, false, true},
        {"toolkit style and flag",
         {"-style", "Fusion", "-reverse"},
         Kind::kRun,
         false,
         false,
         false},
        {"toolkit style joined, the one form it also reads",
         {"--style=Fusion", "-stylesheet=a.qss", "--widgetcount"},
         Kind::kRun,
         false,
         false,
         false},
        {"toolkit display and visual",
         {"--display", ":0", "-visual", "33", "-qwindowtitle", "x"},
         Kind::kRun,
         false,
         false,
         false},
        // The toolkit passes over these: taking them would promise what it will not do.
        {"platform joined", {"--platform=vnc"}, Kind::kRefused, false, false, false},
        {"platform joined, one dash", {"-platform=vnc"}, Kind::kRefused, false, false, false},
        {"display joined", {"-display=:0"}, Kind::kRefused, false, false, false},
        {"sync, not read by this toolkit", {"-sync"}, Kind::kRefused, false, false, false},
        {"unknown", {"--bogus"}, Kind::kRefused, false, false, false},
        {"operand", {"file.mot"}, Kind::kRefused, false, false, false},
        {"toolkit value missing", {"-display"}, Kind::kRefused, false, false, false},
        {"flag with a value", {"-reverse=1"}, Kind::kRefused, false, false, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowCommand command = startup::ReadWindowCommandLine(c.args);
        EXPECT_EQ(command.kind, c.kind);
        // One comparison checks both directions: a refusal must carry a text, and any other kind
        // must carry none.
        EXPECT_EQ(command.error.empty(), c.kind != Kind::kRefused);
        // The flags count only for a run. In the "help wins" row --trace stands before -h, and the
        // false in its trace column is never compared.
        if (c.kind != Kind::kRun) continue;
        EXPECT_EQ(command.trace, c.trace);
        EXPECT_EQ(command.allowTestImages, c.allow);
        EXPECT_EQ(command.platformGiven, c.platform);
    }
}

TEST(WindowCommandLine, SaysHowAJoinedValueIsWritten) {
    // The advice repeats the user's own value, so the vnc cut from the joined word must come back
    // after the space.
    EXPECT_EQ(startup::ReadWindowCommandLine({"--platform=vnc"}).error,
              "option '--platform' takes its value as the next word: --platform vnc");
}

// The switch that lets a test build write a real radio, as the whole word only.
TEST(WindowCommandLine, TestImagesAreAllowedOnlyByTheWholeWord) {
    EXPECT_TRUE(startup::ReadWindowCommandLine({"--allow-test-images"}).allowTestImages);
    // A parser that completes abbreviations would accept --allow-test-image, so shortened forms
    // are tried along with one dash, a joined value, an extra letter and capitals.
    for (const char* arg :
         {"--allo", "--allow", "--allow-test-image", "-allow-test-images", "--allow-test-images=1",
          "--allow-test-imagesx", "--ALLOW-TEST-IMAGES"}) {
        SCOPED_TRACE(arg);
        const WindowCommand command = startup::ReadWindowCommandLine({arg});
        EXPECT_EQ(command.kind, Kind::kRefused);
        EXPECT_FALSE(command.allowTestImages);
        // Even the form with =1 counts as unknown and does not get the next-word advice that
        // --platform=vnc gets.
        EXPECT_NE(command.error.find("unknown option"), std::string::npos) << command.error;
    }
}

TEST(WindowCommandLine, HelpAndVersionSayWhatTheyMust) {
    // The last string looked for is no option but the program name that the no-display reason must
    // give too.
    const std::string help = startup::WindowHelpText("zq5310-update");
    for (const char* option :
         {"--help", "--version", "--trace", "--allow-test-images", "zq5310-update-cli"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(startup::WindowVersionText("zq5310-update", "1.0.0", false), "zq5310-update 1.0.0\n");
    EXPECT_EQ(startup::WindowVersionText("zq5310-update", "1.0.0", true),
              "zq5310-update 1.0.0\n"
              "built-in images: synthetic test images, not firmware for a real radio\n");
}

TEST(DisplayCheck, NamesTheMissingDisplayOnly) {
    struct DisplayCase {
        const char* name;
        const char* platform;
        const char* display;
        const char* wayland;
        bool platformGiven;
        bool drawable;
    };
    const DisplayCase cases[] = {
        {"SSH session", nullptr, nullptr, nullptr, false, false},
        {"empty values", "", "", "", false, false},
        {"X11", nullptr, ":0", nullptr, false, true},
        {"Wayland", nullptr, nullptr, "wayland-0", false, true},
        {"offscreen", "offscreen", nullptr, nullptr, false, true},
        {"-platform given", nullptr, nullptr, nullptr, true, true},
        {"xcb without DISPLAY", "xcb", nullptr, "wayland-0", false, false},
        {"wayland without its socket", "wayland", ":0", nullptr, false, false},
        {"a list, one of them drawable", "wayland;xcb", ":0", nullptr, false, true},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string why =
            startup::NoDisplayReason(c.platform, c.display, c.wayland, c.platformGiven);
        EXPECT_EQ(why.empty(), c.drawable) << why;
        if (!why.empty()) {
            EXPECT_NE(why.find("zq5310-update-cli"), std::string::npos);
        }
        // As printed, behind the program's name: no line past 80 columns.
        std::istringstream printed("zq5310-update: " + why);
        for (std::string line; std::getline(printed, line);) EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(startup::DisplayFailedText(":77", nullptr).find("DISPLAY=:77"), std::string::npos);
}

}  // namespace
