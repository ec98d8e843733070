#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "cli/ExitCodes.h"
#include "cli/FixedPortFinder.h"
#include "cli/TerminalFlow.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "sequence/SeqResult.h"
#include "tests/flow/PortReasons.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

// The flow on a scripted sequence and search, a manual clock and a string
// for a terminal.
class FlowTest : public ::testing::Test {
  protected:
    // mkdtemp writes the final name over the X's, so the pattern must be a writable array. A fresh
    // folder for each test keeps tests that run at the same time from meeting in one lock folder.
    void SetUp() override {
        char folder[] = "/tmp/zq-cli-flow-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        lockFolder = folder;
        environment = std::make_unique<clsEnviron>("zq-cli-flow-test", lockFolder);
    }
    // The flow was built on *environment, so it must go before the environment does; the lock
    // folder is removed last, when the environment that was given it is gone.
    void TearDown() override {
        flow.reset();
        environment.reset();
        std::filesystem::remove_all(lockFolder);
    }

    void Make(bool assumeYes, bool terminal = false, int width = 0, bool quiet = false) {
        cli::TerminalFlow::Look look;
        look.assumeYes = assumeYes;
        look.terminal = terminal;
        look.width = width;
        look.quiet = quiet;
        flow = std::make_unique<cli::TerminalFlow>(
            cli::TerminalFlow::Parts{seq, finder, *environment, clock, clock,
                                     [this] { return units; }},
            out, look);
    }

    // Ticks without moving the clock, and stops early once the flow has finished, so n is an upper
    // limit.
    void Ticks(int n) {
        for (int i = 0; i < n && !flow->Finished(); ++i) flow->Tick();
    }

    // Through agreement and connection to a sequence started on `port`.
    void ToConnected(int port) {
        // The answer must be queued before the search takes place. With --yes the flow has already
        // passed screens 0 and 1 inside Begin, so the answers below are typed only if it still
        // waits there. The first search is due 50 ms after screen 2 appears. A failed ASSERT
        // leaves this helper but not the calling test.
        finder.answers.push_back(port);
        const int starts = seq.starts;
        flow->Begin();
        if (!flow->Finished() && flow->CurrentScreen() == 0) flow->Answer("y");
        if (!flow->Finished() && flow->CurrentScreen() == 1) flow->Answer("ok");
        ASSERT_EQ(flow->CurrentScreen(), 2);
        clock.Advance(50);
        Ticks(1);
        ASSERT_EQ(seq.starts, starts + 1);
    }

    // The results the sequence reports next, one per tick.
    void Report(std::initializer_list<int> results) {
        // Queues the results first and then ticks once for each. If the flow finishes on an early
        // one, the ticks stop and the rest stay queued.
        for (int r : results) seq.results.push_back(r);
        Ticks(static_cast<int>(results.size()));
    }

    // Searches the output of the whole test since the last out.str(""), not just the current
    // screen. Passing the position of an earlier hit as from proves the order of two texts.
    std::size_t Find(const std::string& text, std::size_t from = 0) const {
        return out.str().find(text, from);
    }

    std::string lockFolder;
    std::unique_ptr<clsEnviron> environment;
    ScriptedSequence seq;
    ScriptedFinder finder;
    ManualTickClock clock{1000};
    cli::TerminalFlow::Units units{};
    std::ostringstream out;
    // Declared last, so it is destroyed before the parts it was built on.
    std::unique_ptr<cli::TerminalFlow> flow;
};

TEST_F(FlowTest, ScriptAnswersYesThroughAWholeUpdate) {
    Make(true);
    ToConnected(7);
    EXPECT_NE(Find("Yes (--yes)"), std::string::npos);
    EXPECT_NE(Find("OK (--yes)"), std::string::npos);
    EXPECT_EQ(environment->PortNumber(), 7);

    seq.totalSeconds = 517;
    seq.areasToWrite = {1, 3};
    Report({kEventUpdatePlan});
    EXPECT_EQ(flow->CurrentScreen(), 5) << "Yes on the plan goes on to connecting";
    EXPECT_NE(Find("It will take approx. 9 minutes."), std::string::npos);
    // The question says what it is about, as the plan of several radios does.
    EXPECT_LT(Find("The update writes MAIN CPU, SUB CPU."), Find("Do you wish to start"));
    finder.answers.push_back(7);
    clock.Advance(50);
    Ticks(1);
    EXPECT_EQ(seq.starts, 2);

    seq.writing = true;
    seq.area = 1;
    seq.progress = 128;
    seq.state = kStNextArea;
    units = {385, 385};  // still the counts of the area before
    Report({kEventArea1Begins});
    EXPECT_EQ(flow->CurrentScreen(), 6);
    Ticks(1);
    EXPECT_EQ(Find("MAIN CPU  "), std::string::npos) << "no line before the area's units count";
    seq.state = kStApplicationWrite;
    units = {2000, 4000};
    Ticks(1);
    EXPECT_NE(Find("MAIN CPU        50%  2000/4000 blocks"), std::string::npos);

    // The radio restarts on another port: searched at once, resumed there.
    finder.answers.push_back(8);
    Report({kEventRestart});
    Ticks(1);
    EXPECT_EQ(seq.starts, 3);
    EXPECT_EQ(environment->PortNumber(), 8);
    EXPECT_EQ(seq.portsSet.back(), 8);
    EXPECT_EQ(flow->CurrentScreen(), 6);

    seq.writing = false;
    Report({kEventFinished});
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDone);
    EXPECT_NE(Find("Firmware updating is completed."), std::string::npos);
    EXPECT_EQ(seq.exitBytes, 0);
    EXPECT_EQ(seq.clears, 4);
    EXPECT_EQ(Find("385"), std::string::npos);
}

// -q with --yes: nothing but the end; without --yes the questions still show.
TEST_F(FlowTest, QuietSaysOnlyWhatAsksOrEnds) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        out.str("");
        Make(yes, true, 80, true);
        ToConnected(7);
        seq.totalSeconds = 100;
        Report({kEventUpdatePlan});
        if (!yes) flow->Answer("y");
        finder.answers.push_back(7);
        clock.Advance(50);
        Ticks(1);
        seq.writing = true;
        seq.area = 5;
        seq.state = kStApplicationWrite;
        units = {10, 100};
        Report({kEventArea5Begins});
        clock.Advance(200);
        Ticks(2);
        seq.writing = false;
        Report({kEventFinished});
        ASSERT_TRUE(flow->Finished());
        const std::string text = out.str();
        EXPECT_EQ(text.find("IF DSP "), std::string::npos) << text;
        EXPECT_EQ(text.find("Connecting to the ZQ-5310."), std::string::npos) << text;
        EXPECT_EQ(text.find("(--yes)"), std::string::npos) << text;
        EXPECT_EQ(text.find("Do you wish to start") != std::string::npos, !yes) << text;
        EXPECT_NE(text.find("Firmware updating is completed."), std::string::npos) << text;
        flow.reset();
    }
}

// A guard that could not be taken, as the inhibitor tells it.
struct FailingGuard final : SleepGuardDoor {
    void Hold(bool) override {}
    std::optional<std::string> TakeFailure() override {
        return std::exchange(failure, std::nullopt);
    }
    std::optional<std::string> failure;
};

// The screen's rows on a terminal: what stands between the line's returns.
std::vector<std::string> Rows(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "\x1b[K") == 0) {
            i += 2;
        } else if (text[i] == '\n' || text[i] == '\r') {
            rows.push_back(row);
            row.clear();
        } else {
            row += text[i];
        }
    }
    rows.push_back(row);
    return rows;
}

// At 40 columns without a system bus: the warning is a line of the run's
// own, wrapped, after the progress line it ends, and the progress line
// follows a resize; no row is wider than the terminal at its time.
TEST_F(FlowTest, TheSleepWarningAndTheProgressKeepToTheTerminalsWidth) {
    Make(true, true, 40);
    FailingGuard guard;
    flow->SetSleepGuard(&guard);
    cli::PendingNotes notes;
    flow->SetNotes(&notes);
    ToConnected(7);
    Report({kEventUpdatePlan});
    finder.answers.push_back(7);
    clock.Advance(50);
    Ticks(1);
    seq.writing = true;
    seq.area = 3;
    seq.state = kStApplicationWrite;
    units = {100, 448};
    Report({kEventArea3Begins});
    Ticks(1);
    guard.failure = "no system bus: the bus socket is not there";
    notes.Add("zq5310-update-cli: cannot save the record of unfinished areas (no space left)");
    units = {150, 448};
    clock.Advance(200);
    Ticks(1);
    const std::size_t before = out.str().size();
    flow->Resized(30);
    units = {200, 448};
    clock.Advance(200);
    Ticks(1);
    const std::string text = out.str();
    const std::size_t warning = text.find("The computer may sleep");
    ASSERT_NE(warning, std::string::npos) << text;
    EXPECT_EQ(text[warning - 1], '\n') << "the warning begins a line of its own";
    EXPECT_EQ(text.find("The computer may sleep", warning + 1), std::string::npos);
    // The record's warning, from below the flow, is said the same way.
    const std::size_t note = text.find("zq5310-update-cli: cannot save");
    ASSERT_NE(note, std::string::npos) << text;
    EXPECT_EQ(text[note - 1], '\n') << text;
    for (const std::string& row : Rows(text.substr(0, before))) EXPECT_LE(row.size(), 40u) << row;
    for (const std::string& row : Rows(text.substr(before))) EXPECT_LE(row.size(), 30u) << row;
    EXPECT_NE(text.find("SUB CPU", before), std::string::npos) << text;
}

// A second radio connected while the first restarts: the run goes on with its
// own radio, found by its identity; without it among them, screen 14 as before.
TEST_F(FlowTest, RestartAmongSeveralRadiosFollowsTheRunsIdentity) {
    const std::string ours = "ZQ-5310 00000001 A";
    for (const bool oursBack : {true, false}) {
        SCOPED_TRACE(oursBack);
        seq = ScriptedSequence{};
        finder = ScriptedFinder{};
        Make(true);
        // Set before the connection, so that the run can learn which radio is its own when it
        // first finds port 7.
        finder.identity = ours;
        ToConnected(7);
        seq.totalSeconds = 205;
        Report({kEventUpdatePlan});
        finder.answers.push_back(7);
        clock.Advance(50);
        Ticks(1);
        seq.writing = true;
        seq.area = 1;
        Report({kEventArea1Begins});

        finder.answers.push_back(0);  // two radios
        // In the first pass our radio is back on port 8 next to a stranger on 9, and the run must
        // choose 8. In the second pass both 9 and 10 are strangers, so the third start must not
        // happen.
        finder.radios = {{9, "ZQ-5310 00000002 A"}, {oursBack ? 8 : 10, oursBack ? ours : "x"}};
        Report({kEventRestart});
        Ticks(1);
        if (oursBack) {
            EXPECT_EQ(seq.starts, 3);
            EXPECT_EQ(seq.portsSet.back(), 8);
            EXPECT_EQ(seq.identities.back(), ours) << "the sequence keeps the run's radio";
            EXPECT_EQ(flow->CurrentScreen(), 6);
        } else {
            EXPECT_EQ(seq.starts, 2);
            EXPECT_EQ(flow->CurrentScreen(), 14);
        }
    }

    // The first search of a run knows no identity yet: two radios stop it.
    seq = ScriptedSequence{};
    // Our radio is in this list too, but nothing has told the new flow that it is the one to
    // follow, so it must not pick it.
    finder = ScriptedFinder{};
    finder.radios = {{7, ours}, {9, "ZQ-5310 00000002 A"}};
    Make(true);
    finder.answers.push_back(0);
    flow->Begin();
    clock.Advance(50);
    Ticks(1);
    EXPECT_EQ(flow->CurrentScreen(), 14);
}

// The prompt appears twice in a row because typed text is not echoed into out. No radio was
// contacted before the "n", hence no exit byte.
TEST_F(FlowTest, KeyboardAnswersAreReadUntilTheyNameAButton) {
    Make(false);
    flow->Begin();
    EXPECT_TRUE(flow->Asking());
    flow->Answer("maybe");
    EXPECT_FALSE(flow->Finished());
    EXPECT_NE(Find("[Y]es/[N]o: [Y]es/[N]o: "), std::string::npos) << "asked again";
    flow->Answer("n");
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDeclined);
    EXPECT_EQ(seq.exitBytes, 0);
}

// A downgrade puts a warning before the plan: the first "yes" accepts the warning and leads to
// screen 4, and "no" there declines the plan. As the sequence has been started by then, leaving
// sends one exit byte, unlike a No on the agreement.
TEST_F(FlowTest, NoOnThePlanSaysFarewellToTheRadio) {
    Make(false);
    ToConnected(3);
    Report({kEventDowngradePlan});
    EXPECT_NE(Find("The currently installed ZQ-5310's firmware is a newer version."),
              std::string::npos);
    flow->Answer("yes");
    EXPECT_EQ(flow->CurrentScreen(), 4);
    flow->Answer("no");
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDeclined);
    EXPECT_EQ(seq.exitBytes, 1);
}

// The OK is remembered while the sequence is busy: once canStart turns true, a single tick moves
// on without a second answer. The single letter "o" is enough to name the button.
TEST_F(FlowTest, FirstButtonWaitsUntilTheSequenceCanStart) {
    Make(false);
    seq.canStart = false;
    flow->Begin();
    flow->Answer("y");
    flow->Answer("o");
    Ticks(3);
    EXPECT_EQ(flow->CurrentScreen(), 1);
    seq.canStart = true;
    Ticks(1);
    EXPECT_EQ(flow->CurrentScreen(), 2);
}

// The searches fall due 50, 3050, 6050 and 9050 ms after Begin. Each round first stops 1 ms short,
// at 49 ms in the first, to prove that no search comes early, then adds the last millisecond.
TEST_F(FlowTest, NoRadioAfterFourAttemptsThreeSecondsApart) {
    Make(true, true);
    flow->Begin();
    ASSERT_EQ(flow->CurrentScreen(), 2);
    const uint32_t steps[] = {50, 3000, 3000, 3000};
    for (int attempt = 1; attempt <= 4; ++attempt) {
        clock.Advance(steps[attempt - 1] - 1);
        Ticks(1);
        EXPECT_EQ(finder.calls, attempt - 1) << "not yet due";
        clock.Advance(1);
        Ticks(1);
        EXPECT_EQ(finder.calls, attempt);
    }
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitNoRadio);
    // The bell is there because this flow was made with terminal set; it must sound before the
    // message is printed.
    const std::size_t bell = Find("\a");
    ASSERT_NE(bell, std::string::npos);
    EXPECT_LT(bell, Find("Cannot find the ZQ-5310."));
    // With --yes the answer is Cancel, not Retry; otherwise a script would search forever with no
    // radio attached.
    EXPECT_NE(Find("[R]etry/[C]ancel: Cancel (--yes)"), std::string::npos);
    EXPECT_EQ(seq.starts, 0);
}

TEST_F(FlowTest, TwoRadiosEndTheSearchAtOnce) {
    Make(true);
    // -1 is a search that found nothing and is tried again after 3 seconds; 0 means several
    // radios, which waiting does not solve, so the second call is the last.
    finder.answers = {-1, 0};
    flow->Begin();
    clock.Advance(50);
    Ticks(1);
    clock.Advance(3000);
    Ticks(1);
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitSeveralRadios);
    EXPECT_EQ(finder.calls, 2);
    EXPECT_EQ(Find("\a"), std::string::npos) << "no bell when the output is no terminal";
}

TEST_F(FlowTest, FailuresEndWithTheirScreenAndCode) {
    struct FailCase {
        // What the sequence reports, with the area it is in at that moment; some screens name the
        // area's processor, so area 3 must give SUB CPU and area 4 DV DSP. Area 0, before the
        // first area, is shown as MAIN CPU.
        int result;
        int area;
        const char* text;
        int code;
    };
    const FailCase cases[] = {
        {kFailPortOpen, 0, "Cannot access COM port.", cli::kExitPortNotAccessible},
        {kFailIdentBlock, 0, "No Answer form the ZQ-5310.", cli::kExitNoAnswer},
        {kFailCommunication, 2, "No Answer form the ZQ-5310.", cli::kExitNoAnswer},
        {kFailVersionRejected, 3, "Cannot transfer the firmware of SUB CPU.",
         cli::kExitTransferFailed},
        {kFailBlockWrite, 4, "Firmware of DV DSP updating failed.", cli::kExitUpdateFailed},
        {kFailSelect, 0, "Firmware of MAIN CPU updating failed.", cli::kExitUpdateFailed},
        {kFailRefused, 7, "The connected ZQ-5310 cannot update.", cli::kExitRefused},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.text);
        out.str("");
        // Assigning over the objects keeps their addresses, so the parts return to their first
        // state without being made anew.
        seq = ScriptedSequence{};
        finder = ScriptedFinder{};
        Make(true);
        ToConnected(5);
        // Must be set before the failure is reported, as the screen takes the processor's name
        // from it.
        seq.area = c.area;
        Report({c.result});
        ASSERT_TRUE(flow->Finished());
        EXPECT_EQ(flow->ExitCode(), c.code);
        EXPECT_NE(Find(c.text), std::string::npos);
    }
}

// A record of unfinished areas that cannot be saved: the screen names the
// area, says what to free or fix instead of checking the connection, and asks
// nothing, as Retry cannot help; like every failure screen it names the log.
TEST_F(FlowTest, ARecordThatCannotBeSavedEndsWithoutRetry) {
    Make(false);
    flow->SetSessionLogPath("/home/u/.local/state/zq5310-update/logs/20261216-040000.log");
    ToConnected(5);
    seq.area = 2;
    seq.recordFailure = "cannot write /home/u/.local/state/zq5310-update: No space left on device";
    Report({kFailRecord});
    ASSERT_TRUE(flow->Finished());
    EXPECT_FALSE(flow->Asking());
    EXPECT_EQ(flow->ExitCode(), cli::kExitRecordNotSaved);
    const std::size_t screen = Find("Cannot transfer the firmware of CONTROLLER CPU.\n");
    ASSERT_NE(screen, std::string::npos) << out.str();
    EXPECT_NE(Find("No space left on device", screen), std::string::npos) << out.str();
    EXPECT_NE(Find("Free some space", screen), std::string::npos) << out.str();
    EXPECT_NE(Find("Session log: /home/u/.local/state/zq5310-update/logs/", screen),
              std::string::npos)
        << out.str();
    EXPECT_NE(Find("run the same command again with --trace", screen), std::string::npos)
        << out.str();
    EXPECT_EQ(Find("check the connection"), std::string::npos) << out.str();
    EXPECT_EQ(Find("[R]etry"), std::string::npos) << out.str();

    // The same screen for a version the radio cannot take keeps its advice and Retry.
    out.str("");
    seq = ScriptedSequence{};
    finder = ScriptedFinder{};
    Make(false);
    flow->SetSessionLogPath("/tmp/x.log");
    flow->SetTraced(true);  // and no advice to make a trace
    ToConnected(5);
    seq.area = 2;
    Report({kFailVersionRejected});
    EXPECT_TRUE(flow->Asking());
    EXPECT_NE(Find("Please check the connection.\nSession log: /tmp/x.log\n[R]etry/[C]ancel: "),
              std::string::npos)
        << out.str();
}

// The reason comes after the screen's message and before its question.
TEST_F(FlowTest, PortFailureReasonFollowsTheMessage) {
    // The table pairs an open failure with the text it must lead to. The reason is searched from
    // the start of the output, so a reason printed ahead of the message would fail the order
    // check.
    for (const PortReasonCase& c : kPortReasons) {
        SCOPED_TRACE(c.expected);
        out.str("");
        seq = ScriptedSequence{};
        finder = ScriptedFinder{};
        Make(false);
        ToConnected(5);
        seq.openFailure = c.failure;
        Report({kFailPortOpen});
        const std::size_t message = Find("Cannot access COM port.");
        const std::size_t reason = Find(c.expected);
        const std::size_t prompt = Find("[R]", message);
        ASSERT_NE(message, std::string::npos);
        ASSERT_NE(reason, std::string::npos);
        EXPECT_LT(message, reason);
        EXPECT_LT(reason, prompt);
    }
}

TEST_F(FlowTest, RefusedRadioLeavesOnlyOnceTheSequenceIsIdle) {
    Make(true);
    ToConnected(5);
    seq.area = 7;
    seq.canStart = false;  // on its way to the farewell byte
    // The two zeros are ticks on which the sequence reports nothing new; the flow must use them to
    // wait, although --yes has already answered the screen.
    Report({kFailRefused, 0, 0});
    EXPECT_FALSE(flow->Finished());
    Report({kEventFinished});
    EXPECT_EQ(flow->CurrentScreen(), 17) << "the end of a refused run keeps its screen";
    seq.canStart = true;
    Ticks(1);
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitRefused);
}

// Retry returns to screen 1, where the user has to confirm the connection again. Ten seconds is
// more than three search intervals, so a search still scheduled from before would show up in
// finder.calls.
TEST_F(FlowTest, RetryGoesBackToTheConnectionScreenWithoutSearching) {
    Make(false);
    ToConnected(5);
    Report({kFailIdentBlock});
    EXPECT_EQ(flow->CurrentScreen(), 16);
    const int calls = finder.calls;
    flow->Answer("retry");
    EXPECT_EQ(flow->CurrentScreen(), 1);
    EXPECT_TRUE(flow->Asking());
    clock.Advance(10000);
    Ticks(5);
    EXPECT_EQ(finder.calls, calls);
    flow->Answer("c");
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDeclined);
}

// A closed input must not leave the flow waiting for an answer that cannot come, nor count as
// consent: the agreement is answered No.
TEST_F(FlowTest, EndOfInputAnswersTheNegativeButton) {
    Make(false);
    flow->Begin();
    flow->InputClosed();
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDeclined);
    EXPECT_NE(Find("No (end of input)"), std::string::npos);
}

// While the plan is shown nothing has been written, so Ctrl+C needs no confirmation. Unlike a No
// on the same screen, it sends no exit byte.
TEST_F(FlowTest, InterruptBeforeWritingEndsAtOnce) {
    Make(false);
    ToConnected(5);
    Report({kEventUpdatePlan});
    ASSERT_EQ(flow->CurrentScreen(), 4);
    flow->Interrupt();
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
    EXPECT_EQ(seq.exitBytes, 0);
}

// The stop question is put to the user even with --yes, since that option must not agree to leave
// an area half written.
TEST_F(FlowTest, InterruptWhileWritingAsksAndExplains) {
    Make(true);
    ToConnected(5);
    seq.writing = true;
    seq.area = 2;
    Report({kEventArea2Begins});
    flow->Interrupt();
    EXPECT_FALSE(flow->Finished());
    EXPECT_TRUE(flow->Asking());
    EXPECT_NE(Find("(CONTROLLER CPU)"), std::string::npos);
    EXPECT_NE(Find("stays incomplete"), std::string::npos);
    Ticks(10);
    // One step from ToConnected, one from Report and ten from the ticks above make 12: the open
    // question held up none of them.
    EXPECT_EQ(seq.steps, 12) << "the writing goes on while the question waits";
    // An empty answer means going on, so pressing Enter by accident cannot stop the writing.
    flow->Answer("");
    EXPECT_FALSE(flow->Finished());
    EXPECT_NE(Find("The update goes on."), std::string::npos);

    flow->Interrupt();
    flow->Interrupt();  // a second Ctrl+C alone does not stop the writing
    EXPECT_FALSE(flow->Finished());
    flow->Answer("YES");
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
}

// The input closes before the Ctrl+C, so the question could not be answered; the flow neither asks
// it nor stops in the middle of the area.
TEST_F(FlowTest, InterruptWhileWritingWithoutAKeyboardGoesOn) {
    Make(true);
    ToConnected(5);
    seq.writing = true;
    seq.area = 1;
    Report({kEventArea1Begins});
    flow->InputClosed();
    flow->Interrupt();
    EXPECT_FALSE(flow->Finished());
    EXPECT_FALSE(flow->Asking());
}

// With nobody left to answer, a hang-up and a Ctrl+C after the end of input
// both stop the run where SIGTERM does: at the end of the area in hand.
TEST_F(FlowTest, WithoutAKeyboardAStopComesAtTheEndOfTheArea) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "hang-up while asked to stop" : "Ctrl+C after the end of input");
        out.str("");
        seq = ScriptedSequence{};
        Make(false);
        ToConnected(5);
        seq.writing = true;
        seq.area = 4;
        seq.state = 36;
        Report({kEventArea4Begins});
        if (hangUp) {
            // The question is already open when the terminal goes away, so the hang-up has to
            // withdraw it as well as arrange the stop.
            flow->Interrupt();
            flow->HangUp();
        } else {
            flow->InputClosed();
            flow->Interrupt();
        }
        Ticks(5);
        EXPECT_FALSE(flow->Finished()) << "the area is still being written";
        EXPECT_FALSE(flow->Asking()) << "nobody is left to answer";
        // seq.writing stays true, so the flow has to recognise the end of the area by the state.
        seq.state = 9;  // back to the identification block, between areas
        Ticks(1);
        ASSERT_TRUE(flow->Finished());
        EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
    }

    // Before anything is written there is no area to finish, so a hang-up ends the run at once.
    out.str("");
    seq = ScriptedSequence{};
    Make(false);
    flow->Begin();
    flow->HangUp();
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
}

// After area 1 the radio restarts; when the search then gives up, the run
// waits between areas and must be resumable, not a dead end.
class RestartWaitTest : public FlowTest {
  protected:
    // The finder's one answer is used up by the first connection, so the searches after the
    // restart find nothing. canStart stays false because the sequence is in the middle of its run.
    // With assumeYes the flow ends by itself when the attempts are used up; without it, it waits
    // on screen 13.
    void ToRestartSearchGivenUp(bool assumeYes) {
        Make(assumeYes);
        ToConnected(5);
        seq.canStart = false;
        seq.writing = true;
        seq.area = 1;
        seq.state = 16;
        Report({kEventArea1Begins});
        seq.state = 40;
        Report({kEventRestart});
        for (int attempt = 0; attempt < 4 && !flow->Finished(); ++attempt) {
            clock.Advance(3000);
            Ticks(1);
        }
    }
};

// Retry must go to the search on screen 5, not to screen 1: the OK there waits for canStart, which
// is still false here, so the run could never resume. The search is due after 50 ms and then
// starts the sequence once more.
TEST_F(RestartWaitTest, RetrySearchesAgainAndResumes) {
    ToRestartSearchGivenUp(false);
    ASSERT_EQ(flow->CurrentScreen(), 13);
    const int starts = seq.starts;
    finder.answers.push_back(5);
    flow->Answer("r");
    Ticks(1);
    EXPECT_EQ(flow->CurrentScreen(), 5);
    clock.Advance(50);
    Ticks(1);
    EXPECT_EQ(seq.starts, starts + 1) << "resumed with Start()";
    EXPECT_FALSE(flow->Finished());
}

// seq.writing is still true, but no area is in hand, so Ctrl+C ends the run at once and the text
// must not claim that writing is going on.
TEST_F(RestartWaitTest, InterruptSaysTheRadioIsBetweenAreas) {
    ToRestartSearchGivenUp(false);
    flow->Interrupt();
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
    EXPECT_NE(Find("between areas"), std::string::npos) << out.str();
    EXPECT_EQ(Find("The firmware is being written now"), std::string::npos);
}

// The same search giving up at the start of a run returns kExitNoRadio. Here area 1 has begun, and
// a script must learn that the radio was left partly updated.
TEST_F(RestartWaitTest, AScriptSeesAFailedUpdateNotAMissingRadio) {
    ToRestartSearchGivenUp(true);
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitUpdateFailed);
}

// Unlike Ctrl+C, this asks nothing even though a keyboard is there; it notes the stop and carries
// it out between areas.
TEST_F(FlowTest, TerminateLetsTheAreaEndThenStops) {
    Make(false);
    ToConnected(5);
    seq.writing = true;
    seq.area = 2;
    seq.state = 36;
    Report({kEventArea2Begins});
    flow->Terminate();
    Ticks(5);
    EXPECT_FALSE(flow->Finished()) << "the area is still being written";
    seq.state = 9;  // back to the identification block, between areas
    Ticks(1);
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);

    out.str("");
    seq = ScriptedSequence{};
    Make(false);
    flow->Begin();
    flow->Terminate();
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitInterrupted);
}

// The question is still unanswered when the last area completes. The run must then end as done,
// not as interrupted, and must not wait for the answer.
TEST_F(FlowTest, TheEndOfTheWritingTakesThePlaceOfTheStopQuestion) {
    Make(true);
    ToConnected(5);
    seq.writing = true;
    seq.area = 5;
    Report({kEventArea5Begins});
    flow->Interrupt();
    seq.writing = false;
    Report({kEventFinished});
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitDone);
}

// Without a ports folder every port is a real USB device.
TEST_F(FlowTest, TestImagesAreKeptOffARealRadio) {
    ScopedEnvironment variables;
    variables.Unset("ZQ5310_PORTS");
    // Synthetic images, without the permission that --allow-test-images would give.
    const TestImageGate gate(true, false);
    Make(true);
    flow->SetTestImageGate(&gate);
    finder.answers.push_back(5);
    flow->Begin();
    clock.Advance(50);
    Ticks(3);
    EXPECT_EQ(seq.starts, 0) << "the radio must not even be opened";
    EXPECT_EQ(flow->CurrentScreen(), 17);
    const std::size_t message = Find("The connected ZQ-5310 cannot update.");
    // Port 5 is /dev/ttyUSB4, as port numbers count from 1 and the device names from 0. The text
    // must name the device, then the option that lifts the refusal.
    const std::size_t reason = Find("/dev/ttyUSB4");
    ASSERT_NE(reason, std::string::npos) << out.str();
    EXPECT_LT(message, reason);
    EXPECT_NE(Find("--allow-test-images", reason), std::string::npos);
    ASSERT_TRUE(flow->Finished());
    EXPECT_EQ(flow->ExitCode(), cli::kExitRefused);
}

TEST_F(FlowTest, ThePlanOfATestBuildSaysItsImagesAreSynthetic) {
    const TestImageGate synthetic(true, true);
    const TestImageGate firmware(false, false);
    // The second gate is the counter-check: a plan with real firmware must not carry the note.
    for (const TestImageGate* gate : {&synthetic, &firmware}) {
        SCOPED_TRACE(gate->Synthetic());
        out.str("");
        seq = ScriptedSequence{};
        finder = ScriptedFinder{};
        Make(false);
        flow->SetTestImageGate(gate);
        ToConnected(5);
        Report({kEventUpdatePlan});
        ASSERT_EQ(flow->CurrentScreen(), 4);
        const std::size_t note = Find("synthetic test images, not firmware for a real radio");
        EXPECT_EQ(note != std::string::npos, gate->Synthetic()) << out.str();
        if (note != std::string::npos) {
            // The agreement screen printed the same [Y]es/[N]o earlier, so the prompt is looked
            // for after "approx.", which belongs to the plan.
            EXPECT_LT(note, Find("[Y]es/[N]o", Find("approx.")));
        }
    }
}

}  // namespace

namespace {

// A function of its own because FAIL returns from the function it stands in; that return destroys
// the ScopedEnvironment, which is the moment under test. A is set twice, so restoring the value
// from before the second Set would give "during" instead of "before".
void FailWhileTheEnvironmentIsChanged() {
    ScopedEnvironment variables;
    variables.Set("ZQ_SCOPED_ENV_A", "during");
    variables.Set("ZQ_SCOPED_ENV_A", "later");
    variables.Unset("ZQ_SCOPED_ENV_B");
    variables.Set("ZQ_SCOPED_ENV_C", "new");
    FAIL() << "an assertion fired";
}

// The variables a test changed are back however the test ended.
TEST(ScopedEnvironment, PutsBackWhatAFailedAssertionLeftChanged) {
    // The three cases to restore: a variable that gets changed, one that gets removed, and one
    // that did not exist and so must be gone again.
    setenv("ZQ_SCOPED_ENV_A", "before", 1);
    setenv("ZQ_SCOPED_ENV_B", "kept", 1);
    unsetenv("ZQ_SCOPED_ENV_C");
    // Expects the fatal failure and takes it in, so that it does not fail this test, and lets the
    // checks below run after it.
    EXPECT_FATAL_FAILURE(FailWhileTheEnvironmentIsChanged(), "an assertion fired");
    const char* a = std::getenv("ZQ_SCOPED_ENV_A");
    const char* b = std::getenv("ZQ_SCOPED_ENV_B");
    EXPECT_STREQ(a, "before");
    EXPECT_STREQ(b, "kept");
    EXPECT_EQ(std::getenv("ZQ_SCOPED_ENV_C"), nullptr);
    unsetenv("ZQ_SCOPED_ENV_A");
    unsetenv("ZQ_SCOPED_ENV_B");
}

TEST(FixedPortFinder, FindsThePortOnlyWhileItsDeviceIsThere) {
    char pattern[] = "/tmp/zq-cli-ports-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    ScopedEnvironment variables;
    variables.Set("ZQ5310_PORTS", pattern);
    // A path that is never created, so the USB devices of the machine running the test cannot
    // influence the result.
    const std::string noSysfs = (folder / "no-sysfs").string();

    cli::FixedPortFinder finder(5, "", noSysfs);
    EXPECT_EQ(finder.FindRadioPort(), -1);
    { std::ofstream device(folder / "tty"); }
    // An ordinary file is enough to stand for the device, because the finder is asked only whether
    // the port is there, not to open it.
    std::filesystem::create_symlink(folder / "tty", folder / "COM5");
    EXPECT_EQ(finder.FindRadioPort(), 5);
    EXPECT_EQ(finder.RadioIdentity(), "") << "no name file: an unknown radio";
    // --port PATH: the path as given, known by its nominal number.
    cli::FixedPortFinder byPath(3, (folder / "by-id").string(), noSysfs);
    EXPECT_EQ(byPath.FindRadioPort(), -1);
    std::filesystem::create_symlink(folder / "tty", folder / "by-id");
    EXPECT_EQ(byPath.FindRadioPort(), 3);
    EXPECT_EQ(byPath.DevicePath(3), (folder / "by-id").string());
    // Removes the target and leaves both links in place, so a finder that looked just at the link
    // itself would still report the ports.
    std::filesystem::remove(folder / "tty");
    EXPECT_EQ(finder.FindRadioPort(), -1) << "a link to a vanished device is no radio";
    EXPECT_EQ(byPath.FindRadioPort(), -1);
    std::filesystem::remove_all(folder);
}

// A radio named by hand is known as the search knows it: by its ports-folder
// name file, or through sysfs for the tty a link leads to, so that its record
// entries are its own. The tty here is /dev/null, described in a sysfs tree
// of the test's own.
TEST(FixedPortFinder, KnowsTheRadioAsTheSearchDoes) {
    char pattern[] = "/tmp/zq-cli-ident-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path sysfs = folder / "sys";
    // Laid out as sysfs does it: product and serial belong to the USB device, the interface number
    // to the folder below it, and the tty's device link leads to a folder below that. The finder
    // has to climb from the link to collect all three.
    const std::filesystem::path usb = sysfs / "devices/usb1/1-1";
    std::filesystem::create_directories(usb / "1-1:1.2/null");
    std::filesystem::create_directories(sysfs / "class/tty");
    std::ofstream(usb / "product") << "ZQ-5310\n";
    std::ofstream(usb / "serial") << "00000007\n";
    std::ofstream(usb / "1-1:1.2/bInterfaceNumber") << "02\n";
    std::filesystem::create_directory(sysfs / "class/tty/null");
    std::filesystem::create_directory_symlink(usb / "1-1:1.2/null",
                                              sysfs / "class/tty/null/device");
    std::filesystem::create_symlink("/dev/null", folder / "usb-ZQ-5310_00000007-if02");
    // Leads to the same tty as the by-id link, yet must be known differently: the name file beside
    // COM9 takes precedence over what sysfs says about /dev/null.
    std::filesystem::create_symlink("/dev/null", folder / "COM9");
    std::ofstream(folder / "COM9.name") << "ZQ-5310 VR000009 A\n";

    struct Case {
        const char* name;
        std::string path;
        std::string identity;
    };
    // Product, serial and interface 02 together give "ZQ-5310 00000007 C". The tree holds no entry
    // for /dev/zero, so that port is still found, but its radio stays unknown.
    const Case cases[] = {
        {"a by-id link", (folder / "usb-ZQ-5310_00000007-if02").string(), "ZQ-5310 00000007 C"},
        {"the tty itself", "/dev/null", "ZQ-5310 00000007 C"},
        {"a ports-folder entry", (folder / "COM9").string(), "ZQ-5310 VR000009 A"},
        {"a tty of no USB device", "/dev/zero", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cli::FixedPortFinder finder(4, c.path, sysfs.string());
        EXPECT_EQ(finder.RadioIdentity(), "") << "nothing is known before a search";
        ASSERT_EQ(finder.FindRadioPort(), 4);
        EXPECT_EQ(finder.RadioIdentity(), c.identity);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
