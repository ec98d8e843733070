// Every kind of text the terminal program prints, at 40, 60 and 80 columns:
// no line wider than the terminal, no word broken or lost.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CheckReport.h"
#include "cli/DisplayWidth.h"
#include "cli/DoctorReport.h"
#include "cli/ProgressLine.h"
#include "cli/ScreenText.h"
#include "cli/TerminalFlow.h"
#include "cli/TextWrap.h"
#include "flow/LockFailureText.h"
#include "flow/RecordFailureText.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "sequence/SeqResult.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/support/SampleFindings.h"

namespace {

using platform::FindingKind;

constexpr int kWidths[] = {40, 60, 80};

// Keeps empty lines as empty strings; a final line end does not add one more.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Drops all spacing, so a wrapped text and its source compare equal as long as no word was cut,
// lost, repeated or moved.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// One kind of text as printed at a width, and as written before any wrapping.
struct Printed {
    // The kind goes into the failure trace, to tell which text broke the rule.
    std::string kind;
    std::string source;
    std::string shown;
};

// A whole terminal session on a scripted radio: agreement, connection, the
// plan, the Ctrl+C question while an area is written, and its failure screen.
std::string TerminalSession(int width) {
    char folder[] = "/tmp/zq-cli-wrap-XXXXXX";
    // An empty result does not pass unnoticed: the caller compares it with an unwrapped session
    // and asserts that the source is not empty.
    if (mkdtemp(folder) == nullptr) return {};
    std::string output;
    {
        // The inner block ends the life of the flow and its environment before the folder they
        // were given is removed. The output has to be copied out inside it, because the stream
        // goes too.
        clsEnviron environment("zq-cli-wrap-test", folder);
        ScriptedSequence seq;
        ScriptedFinder finder;
        ManualTickClock clock{1000};
        std::ostringstream out;
        cli::TerminalFlow::Look look;
        // Width 0 gives the session as written, which EveryTextKind takes as the source for the
        // wrapped one.
        look.width = width;
        cli::TerminalFlow flow({seq, finder, environment, clock, clock, {}}, out, look);
        flow.SetSessionLogPath("/home/u/.local/state/zq5310-update/logs/20261216-040000.log");
        // What the user types stands on the terminal, as its echo puts it there.
        const auto type = [&](const char* line) {
            // The line end after the answer closes the prompt's line. Without it the next text
            // would follow on the same line and be measured as one line that is too wide.
            out << line << '\n';
            flow.Answer(line);
        };
        finder.answers = {5, 5};
        flow.Begin();
        type("y");
        type("o");
        clock.Advance(50);
        flow.Tick();
        seq.totalSeconds = 517;
        // The scripted result and the values that go with it are set before the Tick that is to
        // pick them up; the same order holds for the steps below.
        seq.results = {kEventUpdatePlan};
        flow.Tick();
        type("y");
        clock.Advance(50);
        flow.Tick();
        // The area has to count as being written before Interrupt is called, since the question
        // belongs to that state.
        seq.writing = true;
        seq.area = 2;
        seq.results = {kEventArea2Begins};
        flow.Tick();
        flow.Interrupt();
        flow.Interrupt();
        // An empty line stands for Enter, which lets the update go on, so the next Tick can still
        // bring the failure screen.
        type("");
        seq.results = {kFailBlockWrite};
        flow.Tick();
        output = out.str();
    }
    std::filesystem::remove_all(folder);
    return output;
}

std::vector<platform::DoctorFinding> Findings() {
    return {zqtest::BrlttyClaims(), zqtest::RemoteLogin(), zqtest::SlowAdapter()};
}

// Collects each text twice, unwrapped and at the given width, by the same functions the program
// prints with. A new kind of text is covered by adding a pair here; the test that walks the list
// needs no change.
std::vector<Printed> EveryTextKind(int width) {
    std::vector<Printed> printed;
    for (int screen = 0; screen <= 27; ++screen)
        printed.push_back({"screen " + std::to_string(screen),
                           Joined(cli::ScreenLines(screen, "9", false)),
                           Joined(cli::ScreenLines(screen, "9", false, width))});
    printed.push_back({"terminal session", TerminalSession(0), TerminalSession(width)});

    std::ostringstream doctor;
    std::ostringstream doctorAsIs;
    cli::PrintDoctorReport(Findings(), doctor, width);
    // Leaving out the width prints the report unwrapped, as the source to compare with.
    cli::PrintDoctorReport(Findings(), doctorAsIs);
    printed.push_back({"doctor", doctorAsIs.str(), doctor.str()});

    for (int screen : {0, 1, 4, 13}) {
        const std::string prompt = cli::ChoicePrompt(screen);
        printed.push_back({"prompt", prompt, cli::WrapPrompt(prompt, width)});
    }
    const std::string update = "Update 2 radios? It will take approx. 9 minutes.";
    printed.push_back({"question", update, cli::WrapText(update, width)});
    const std::string stop =
        "Stop the update of every radio? Type yes to stop, or press Enter to go on: ";
    printed.push_back({"question", stop, cli::WrapPrompt(stop, width)});

    // The lock's name is one word of more than 40 characters without a blank, so a text that
    // quotes it cannot break it and has to give it a line of its own on the narrowest terminal.
    platform::LockFailure otherUser;
    otherUser.kind = platform::LockFailureKind::kHeldByOtherUser;
    otherUser.name = "zq5310-update/1000/Ovak_QA-4242K_APP_Exclusive_Mutex_ZQ-5310";
    otherUser.holderPid = 4242;
    otherUser.holderName = "zq5310-update-cli";
    otherUser.holderUid = 65534;
    const std::string reasons[] = {
        RecordFailureText("cannot write /home/u/.local/state/zq5310-update: No space left on "
                          "device"),
        LockFailureText(otherUser),
        TestImageGate(true, false).Refusal("/dev/ttyUSB0"),
    };
    for (const std::string& reason : reasons)
        printed.push_back({"reason", reason, cli::WrapText(reason, width)});

    const std::array<AreaAction, kAreaCount> all = {AreaAction::kWrite, AreaAction::kWrite,
                                                    AreaAction::kWrite, AreaAction::kDowngrade,
                                                    AreaAction::kWrite};
    // The radio's prefix is joined on before wrapping, because its 18 columns count towards the
    // first line; added afterwards, it could push that line past the width.
    const std::string plan = "00000001 on COM4: " + cli::PlanText(all, 517);
    printed.push_back({"plan", plan, cli::WrapText(plan, width)});
    return printed;
}

TEST(Wrapping, EveryTextKindFitsTheWidthWithNoWordBroken) {
    for (const int width : kWidths) {
        for (const Printed& p : EveryTextKind(width)) {
            SCOPED_TRACE(p.kind + " at " + std::to_string(width) + " columns:\n" + p.shown);
            ASSERT_FALSE(p.source.empty());
            // Only a word wider than the terminal (a long path) may pass it, alone.
            for (const std::string& line : Lines(p.shown)) {
                // A line with a single word is exempt, as WrapLine leaves a word that is too long
                // whole. With two or more words there was a blank to break at, so the limit
                // applies.
                if (Words(line).size() > 1) {
                    EXPECT_LE(cli::DisplayWidth(line), width) << line;
                }
            }
            EXPECT_EQ(Words(p.shown), Words(p.source));
            // A time stays whole, as does the product's name (one word).
            const auto count = [](const std::string& text, const std::string& phrase) {
                // The phrase contains plain blanks, so it is found just where it stands on one
                // line. A break after "approx." or after "9" makes the count for the wrapped text
                // smaller than for the source.
                std::size_t n = 0;
                for (auto at = text.find(phrase); at != std::string::npos;
                     at = text.find(phrase, at + 1))
                    ++n;
                return n;
            };
            EXPECT_EQ(count(p.shown, "approx. 9 minutes"), count(p.source, "approx. 9 minutes"));
        }
    }
}

TEST(Wrapping, TablesFitEightyColumnsAndNarrowerTerminals) {
    const std::vector<cli::RunRow> runs = {
        {"00000001", 4, {1, 2, 3, 4, 5}, "completed", 612},
        {"00000002", 15, {1}, "the firmware update failed (CONTROLLER CPU)", 95},
        {"00000003",
         0,
         {},
         "the record of unfinished areas cannot be saved: nothing more was written",
         0},
    };
    const std::vector<cli::AreaCheck> checks = {
        {1, "1.20-E01", "1.30-E01", AreaAction::kWrite, 360},
        {2, "", "1.30-001", AreaAction::kWrite, 90},
        {3, "1.30-E01", "1.30-E01", AreaAction::kWrite, 30, true},
        {4, "1.40-0001", "1.30-0001", AreaAction::kDowngrade, 60},
        {5, "0130", "0130", AreaAction::kNothing, 20},
    };
    for (const int width : kWidths) {
        SCOPED_TRACE(width);
        const std::string summary = cli::SummaryTable(runs, width);
        const std::string check = cli::CheckTable("ZQ-5310 00000001 A on COM4:", checks, width);
        for (const std::string& line : Lines(summary + check))
            EXPECT_LE(cli::DisplayWidth(line), width) << summary << check;
        // Nothing of a row goes missing, however it is laid out.
        const std::vector<std::string> shown = Words(summary);
        for (const cli::RunRow& run : runs)
            for (const std::string& word : Words(run.result))
                EXPECT_NE(std::find(shown.begin(), shown.end(), word), shown.end()) << word;
        EXPECT_NE(check.find("1.40-0001"), std::string::npos) << check;
        // Only the area with equal versions says why it is written.
        const std::vector<std::string> words = Words(check);
        EXPECT_EQ(std::count(words.begin(), words.end(), "finish."), 1) << check;
        EXPECT_NE(std::find(words.begin(), words.end(), "again:"), words.end()) << check;
        EXPECT_NE(check.find("approx. 10 minutes."), std::string::npos) << check;
    }
    // At 80 columns the summary is a table: each row's result starts in one column.
    const std::vector<std::string> rows = Lines(cli::SummaryTable(runs, 80));
    ASSERT_GE(rows.size(), 4u);
    const std::size_t column = rows[0].find("result");
    EXPECT_EQ(rows[1].find("completed"), column);
    EXPECT_EQ(rows[2].find("the firmware"), column);
}

TEST(Wrapping, DisplayWidthCountsColumnsNotBytes) {
    struct WidthCase {
        const char* text;
        int columns;
    };
    const WidthCase cases[] = {
        {"ZQ-5310", 7},
        {"caf\xC3\xA9", 4},               // é: two bytes, one column
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // two wide characters
        {"e\xCC\x81", 1},                 // e and a combining accent
        {"\x1b[31mred\x1b[0m", 3},        // colour takes no column
        {"\xFF", 1},                      // a stray byte still takes its place
    };
    for (const WidthCase& c : cases) EXPECT_EQ(cli::DisplayWidth(c.text), c.columns) << c.text;
    // Wrapped by columns: eight two-byte letters fit eight columns.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9";
    // Four letters, a blank and three letters make 8 columns but 15 bytes. Counting bytes would
    // break at the blank and give two lines.
    EXPECT_EQ(cli::WrapLine(accents, 8).size(), 1u);
}

TEST(Wrapping, TheProgressLineStaysOneLineDownToFortyColumns) {
    // Area 2 at 128 of 255, which shows as 50%, with 2050 of 4101 blocks done.
    const cli::AreaProgress p{2, 128, 2050, 4101};
    // The full line takes 48 columns, so below that something must be left out. The area name has
    // to stay down to 20 columns, the percent is required down to 40, and the two together need
    // 19.
    for (int width = 80; width >= 20; --width) {
        SCOPED_TRACE(width);
        const std::string line = cli::ProgressText(p, 67, width);
        EXPECT_LE(cli::DisplayWidth(line), width) << line;
        EXPECT_EQ(line.rfind("CONTROLLER CPU", 0), 0u) << line;
        if (width >= 40) {
            EXPECT_NE(line.find("50%"), std::string::npos) << line;
        }
    }
    // With room to spare nothing is dropped, and 67 s reads as 1:07.
    EXPECT_EQ(cli::ProgressText(p, 67, 80), "CONTROLLER CPU  50%  2050/4101 blocks  1:07 left");
}

}  // namespace
