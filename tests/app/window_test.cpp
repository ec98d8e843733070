// The main window and the agreement screen, clicked as a user would, with a
// scripted sequence and port search and a substituted clock.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <chrono>
#include <filesystem>
#include <future>

#include "app/MainLayout.h"
#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "app/WindowAccessibility.h"
#include "flow/ResultTable.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "flow/thrProg.h"
#include "sequence/SeqResult.h"
#include "tests/flow/PortReasons.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/support/EventLoop.h"
#include "tests/support/SampleFindings.h"
#include "tests/support/ScopedEnvironment.h"
#include "text/BuiltInOverlay.h"
#include "text/MessageCatalogue.h"
#include "text/MessageText.h"
#include "text/clsGTex.h"

namespace {

constexpr const char* kAppTitle = "ZQ-5310 Firm Update (Release E2)";

// The first display line of a screen's first catalogue entry; screen 4 as
// shown with a writing time of 0 s (1 minute).
QString FirstLineOf(int screen) {
    const MessageScreen s = ScreenOrDefault(screen);
    const auto minutes = screen == 4 ? std::optional<std::string_view>("1") : std::nullopt;
    const std::string text = SubstituteMinutes(MessageAt(s.firstLine).text, minutes);
    return QString::fromLatin1(SplitLines(text).front().c_str());
}

class MainWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zq-window-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        lockFolder = pattern;
        environ_ = std::make_unique<clsEnviron>("window test", lockFolder);
        AttachBuiltInOverlay(texts);
        Make(false);
    }
    void TearDown() override {
        form.reset();
        std::filesystem::remove_all(lockFolder);
    }

    void Make(bool driver) {
        form.reset();
        auto s = std::make_unique<ScriptedSequence>();
        auto f = std::make_unique<ScriptedFinder>();
        seq = s.get();
        finder = f.get();
        TForm1::Parts parts;
        parts.seq = std::move(s);
        parts.portSearch = std::move(f);
        parts.clock = &clock;
        parts.beep = [this] { ++beeps; };
        parts.runDriver = driver;
        // Ticked by hand, the window gets each search's answer within the tick.
        if (!driver) parts.searchRunner = RunAtOnce();
        parts.examine = [this] {
            // Bounded, so that a window that waits for the look fails instead of hanging.
            if (lookGate.valid()) lookGate.wait_for(std::chrono::seconds(5));
            return findings;
        };
        form = std::make_unique<TForm1>(*environ_, texts, std::move(parts));
        form->SetOpeningForm(&opening);
        form->show();
        opening.show();
    }

    // Puts the window on a screen the way the sequence would: by a result.
    void ReachScreen(int screen) {
        const std::pair<int, int> byResult[] = {{3, 23}, {4, 22},  {6, 17},  {7, 18},  {8, 19},
                                                {9, 20}, {10, 21}, {11, 25}, {12, 25}, {13, 0},
                                                {15, 3}, {16, 5},  {17, 16}, {18, 14}, {23, 4}};
        if (screen == 1) {
            form->hide();
            form->show();
        } else if (screen == 13) {
            finder->answers.clear();
            Click(form->Button_Start);  // from the screen shown, which must be 1
            for (int i = 0; i < flow::kSearchAttempts; ++i) {
                clock.Advance(flow::kSearchRetryMs);
                Tick();
            }
        } else {
            for (const auto& [s, r] : byResult) {
                if (s != screen) continue;
                seq->area = (screen == 12)                                   ? 0
                            : (screen == 11 || screen == 23 || screen == 18) ? 1
                                                                             : 0;
                seq->results.push_back(r);
                Tick();
            }
        }
        SettleReason();
        ASSERT_EQ(form->CurrentScreen(), screen);
        beeps = 0;
    }

    void Tick() { form->Timer1Timer(); }
    // The reason of a failure screen arrives from a worker, through the event loop.
    void SettleReason() {
        ASSERT_TRUE(zqtest::RunEventsUntil([this] { return !form->ReasonPending(); }));
    }
    static void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    QString Shown() const { return form->reMessage->toPlainText(); }

    std::string lockFolder;
    std::unique_ptr<clsEnviron> environ_;
    clsGTex texts;
    ManualTickClock clock{1000};
    int beeps = 0;
    QWidget opening;
    ScriptedSequence* seq = nullptr;
    ScriptedFinder* finder = nullptr;
    std::vector<platform::DoctorFinding> findings;
    std::shared_future<void> lookGate;  // held closed, the look at the computer waits
    std::unique_ptr<TForm1> form;
};

TEST(MainLayoutTest, FiguresForTheBuiltInSize) {
    const MainLayout l = ComputeMainLayout(440, 200);
    EXPECT_EQ(l.clientWidth, 434);
    EXPECT_EQ(l.progressBar.width, 406);
    EXPECT_EQ(l.buttons.first.left, 249);
    EXPECT_EQ(l.buttons.second.left, 334);
    for (const ButtonPlace& b : {l.buttons.first, l.buttons.second}) {
        EXPECT_EQ(b.width, 81);
        EXPECT_EQ(b.height, 24);
        EXPECT_EQ(b.top, l.panelMain.height - 26);
    }
    EXPECT_EQ(l.panel1.left, 3);
    EXPECT_EQ(l.panel1.top, 31);
    EXPECT_EQ(l.panel1.height, l.clientHeight - 34);
    EXPECT_EQ(l.panelMain.left, 4);
    EXPECT_EQ(l.panelMain.top, 32);
    EXPECT_EQ(l.progressBar.top, l.panelMain.height - 52);
    EXPECT_EQ(l.message.top + l.message.height, l.buttons.first.top + 10);
}

TEST(MainLayoutTest, WindowPlacement) {
    const WindowPos opening = OpeningPos(1024, 768, 412, 442);
    EXPECT_EQ(opening.left, 306);
    EXPECT_EQ(opening.top, 97);
    const WindowPos main = MainWindowPos(1024, 768, 440, 200);
    EXPECT_EQ(main.left, 292);
    EXPECT_EQ(main.top, 227);
}

TEST_F(MainWindowTest, WidgetsStandWhereTheLayoutSays) {
    const MainLayout& l = form->Layout();
    EXPECT_EQ(form->size(), QSize(l.clientWidth, l.clientHeight));
    EXPECT_EQ(form->ProgressBar1->geometry(),
              QRect(l.progressBar.left, l.progressBar.top, l.progressBar.width, 16));
    EXPECT_EQ(form->Button_Start->geometry(), QRect(249, l.buttons.first.top, 81, 24));
    EXPECT_EQ(form->Button_Exit->geometry(), QRect(334, l.buttons.first.top, 81, 24));
    EXPECT_EQ(form->reMessage->geometry(),
              QRect(l.message.left, l.message.top, l.message.width, l.message.height));
    EXPECT_TRUE(form->reMessage->isReadOnly());
}

TEST_F(MainWindowTest, ShowingTheWindowShowsScreenOne) {
    EXPECT_EQ(form->CurrentScreen(), 1);
    EXPECT_TRUE(Shown().startsWith(FirstLineOf(1)));
    EXPECT_EQ(form->Button_Start->text(), "OK");
    EXPECT_EQ(form->Button_Exit->text(), "Cancel");
    EXPECT_FALSE(form->ProgressBar1->isVisible());
}

TEST_F(MainWindowTest, TitleFollowsProgressWhileWriting) {
    seq->writing = true;
    seq->state = 36;  // inside an area's writing
    const std::pair<int, const char*> cases[] = {
        {0, "  0% - "}, {128, " 50% - "}, {255, "100% - "}};
    for (const auto& [progress, head] : cases) {
        seq->progress = progress;
        Tick();
        EXPECT_EQ(form->ProgressBar1->value(), progress);
        EXPECT_EQ(form->windowTitle(), QString(head) + kAppTitle);
        EXPECT_EQ(QCoreApplication::applicationName(), form->windowTitle());
    }
    seq->writing = false;
    Tick();
    EXPECT_EQ(form->windowTitle(), kAppTitle);
}

struct DispatchCase {
    int result;
    int area;
    int screen;  // kKeepScreen: stays on screen 1
    bool beep;
};

TEST_F(MainWindowTest, EveryResultShowsItsScreenWithItsSound) {
    const DispatchCase cases[] = {
        {3, 0, 15, true},
        {4, 1, 23, true},
        {4, 5, 27, true},
        {6, 2, 24, true},
        {7, 3, 25, true},
        {8, 4, 26, true},
        {9, 0, 23, true},
        {13, 7, 23, true},
        {15, 2, 24, true},
        {5, 0, 16, true},
        {12, 0, 16, true},
        {14, 0, 18, true},
        {14, 1, 18, true},
        {14, 7, 18, true},
        {14, 2, 19, true},
        {14, 3, 20, true},
        {14, 4, 21, true},
        {14, 5, 22, true},
        {16, 7, 17, true},
        {17, 1, 6, false},
        {18, 2, 7, false},
        {19, 3, 8, false},
        {20, 4, 9, false},
        {21, 5, 10, false},
        {22, 0, 4, false},
        {23, 0, 3, false},
        {25, 0, 12, false},
        {25, 3, 11, false},
        {25, 7, flow::kKeepScreen, false},
        {24, 1, flow::kKeepScreen, false},
        {10, 0, flow::kKeepScreen, false},
        {11, 3, 20, true},
        {1, 0, flow::kKeepScreen, false},
        {30, 0, flow::kKeepScreen, false},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " area " << c.area);
        ReachScreen(1);
        seq->area = c.area;
        seq->results = {c.result};
        const int clearsBefore = seq->clears;
        Tick();
        const int expected = c.screen == flow::kKeepScreen ? 1 : c.screen;
        EXPECT_EQ(form->CurrentScreen(), expected);
        EXPECT_TRUE(Shown().startsWith(FirstLineOf(expected)));
        EXPECT_EQ(beeps, c.beep ? 1 : 0);
        EXPECT_EQ(seq->clears, clearsBefore + 1);
        beeps = 0;
    }
}

// The reason the port could not be opened stands below the screen's own text,
// which stays as it is.
TEST_F(MainWindowTest, PortFailureReasonStandsBelowItsScreen) {
    ReachScreen(1);
    seq->results = {kFailPortOpen};
    Tick();
    SettleReason();
    ASSERT_EQ(form->CurrentScreen(), flow::kScreenPortAccess);
    const QString plain = Shown();

    for (const PortReasonCase& c : kPortReasons) {
        SCOPED_TRACE(c.expected);
        ReachScreen(1);
        seq->openFailure = c.failure;
        seq->results = {kFailPortOpen};
        Tick();
        SettleReason();
        ASSERT_EQ(form->CurrentScreen(), flow::kScreenPortAccess);
        const QString shown = Shown();
        EXPECT_TRUE(shown.startsWith(plain + "\n"));
        EXPECT_TRUE(shown.mid(plain.size() + 1).contains(QString::fromUtf8(c.expected)));
        EXPECT_EQ(form->Button_Start->text(), "Retry");
        EXPECT_EQ(form->Button_Exit->text(), "Cancel");
        EXPECT_EQ(shown.contains("or join"), c.failure.groupMayOpen);
    }
    // Any other screen, even with a reason left in the link, shows only its own text.
    seq->results = {kFailIdentBlock};
    Tick();
    EXPECT_FALSE(Shown().contains("ModemManager"));
}

// What the doctor finds on the computer is the reason for "cannot find" and
// "cannot access", in its words.
TEST_F(MainWindowTest, FailureScreensNameTheComputersFinding) {
    using platform::FindingKind;
    findings = {zqtest::BrlttyClaims(), zqtest::RemoteLogin()};
    ReachScreen(13);
    EXPECT_TRUE(
        Shown().endsWith("\nZQ-5310 00000001 (USB 1-2) interface 1-2:1.0 has no serial "
                         "port: brltty (process 812) claims it. Remove brltty (sudo apt "
                         "remove brltty) or stop it (sudo systemctl mask --now "
                         "brltty-udev.service brltty.service), then plug the radio in "
                         "again."))
        << Shown().toStdString();

    ReachScreen(1);
    seq->openFailure = Denied(true);
    seq->results = {kFailPortOpen};
    Tick();
    SettleReason();
    ASSERT_EQ(form->CurrentScreen(), flow::kScreenPortAccess);
    EXPECT_TRUE(
        Shown().endsWith("\nYou are logged in remotely, where the udev rule gives no access to "
                         "/dev/ttyUSB0 (owner root, group dialout, mode crw-rw----, no access "
                         "list). Join dialout (sudo usermod -aG dialout $USER), then log in "
                         "again."))
        << Shown().toStdString();
}

// The look at the computer runs off the window's thread: the screen shows at
// once, its reason joins it when it arrives, and an answer that comes after
// another screen is dropped.
TEST_F(MainWindowTest, TheReasonArrivesWithoutHoldingTheWindow) {
    using platform::FindingKind;
    findings = {zqtest::HeldByMinicom()};
    std::promise<void> open;
    lookGate = open.get_future().share();
    ReachScreen(1);
    seq->openFailure.kind = platform::OpenFailureKind::kInUse;
    seq->openFailure.path = "/dev/ttyUSB0";
    seq->results = {kFailPortOpen};
    Tick();  // returns while the look is held
    ASSERT_EQ(form->CurrentScreen(), flow::kScreenPortAccess);
    const QString plain = Shown();
    EXPECT_TRUE(form->ReasonPending());
    EXPECT_FALSE(plain.contains("minicom"));
    open.set_value();
    SettleReason();
    EXPECT_EQ(Shown(), plain +
                           "\n/dev/ttyUSB0 is in use by minicom (process 4242). Close that "
                           "program and try again.");

    std::promise<void> late;
    lookGate = late.get_future().share();
    ReachScreen(1);
    seq->results = {kFailPortOpen};
    Tick();
    ASSERT_TRUE(form->ReasonPending());
    seq->results = {kFailIdentBlock};
    Tick();  // another screen before the answer
    const QString other = Shown();
    late.set_value();
    zqtest::RunEventsFor(200);
    EXPECT_EQ(Shown(), other);
    EXPECT_FALSE(form->ReasonPending());
}

// An area left closed because its record could not be saved: the failure
// screen names the area and says why and what to do instead of its connection
// advice, and offers no Retry, which cannot help; every failure screen names
// the session log.
TEST_F(MainWindowTest, RecordFailureScreenSaysWhatToFixWithoutRetry) {
    form->SetSessionLogPath("/home/u/.local/state/zq5310-update/logs/20261216-040000.log");
    ReachScreen(1);
    seq->area = 3;
    seq->results = {kFailRecord};
    Tick();
    ASSERT_EQ(form->CurrentScreen(), 20);
    EXPECT_EQ(Shown().toStdString(),
              "Cannot transfer the firmware of SUB CPU.\nPlease check the connection.\n"
              "Session log: /home/u/.local/state/zq5310-update/logs/20261216-040000.log\n"
              "For a report, start the updater again from a terminal as zq5310-update --trace: "
              "its session log then holds every byte to and from the radio, so that the run "
              "can be played again.");
    EXPECT_TRUE(form->Button_Start->isVisible());
    EXPECT_EQ(form->Button_Start->text(), "Retry");

    // A log that holds the trace already needs no advice to make one.
    form->SetTraced(true);
    ReachScreen(1);
    seq->recordFailure = "cannot write /home/u/.local/state/zq5310-update: No space left on device";
    seq->results = {kFailRecord};
    Tick();
    ASSERT_EQ(form->CurrentScreen(), 20);
    const QString shown = Shown();
    EXPECT_TRUE(shown.startsWith("Cannot transfer the firmware of SUB CPU.\nThe record of"))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains("check the connection")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("No space left on device")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("XDG_STATE_HOME")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("logs/20261216-040000.log")) << shown.toStdString();
    EXPECT_FALSE(form->Button_Start->isVisible());
    EXPECT_TRUE(form->Button_Exit->isVisible());
    EXPECT_EQ(form->Button_Exit->text(), "Cancel");

    // A screen that is no failure names no log.
    ReachScreen(1);
    EXPECT_FALSE(Shown().contains("Session log")) << Shown().toStdString();
}

TEST_F(MainWindowTest, UpdatePlanShowsTheMinutes) {
    seq->totalSeconds = 517;
    seq->results = {22};
    Tick();
    EXPECT_EQ(form->CurrentScreen(), 4);
    EXPECT_TRUE(Shown().contains("approx. 9 minutes.")) << Shown().toStdString();
    EXPECT_TRUE(form->ProgressBar1->isVisible());
    seq->totalSeconds = 40;
    seq->results = {22};
    Tick();
    EXPECT_TRUE(Shown().contains("approx. 1 minute.")) << Shown().toStdString();
}

TEST_F(MainWindowTest, NoResultLeavesEverythingAlone) {
    const int clears = seq->clears;
    Tick();
    EXPECT_EQ(form->CurrentScreen(), 1);
    EXPECT_EQ(seq->clears, clears);
    EXPECT_EQ(beeps, 0);
}

TEST_F(MainWindowTest, IdleSequenceGetsTheEnvironmentsPort) {
    environ_->SetPortNumber(9);
    seq->state = 4;
    Tick();
    ASSERT_FALSE(seq->portsSet.empty());
    EXPECT_EQ(seq->portsSet.back(), 9);
    seq->portsSet.clear();
    seq->state = 20;
    Tick();
    EXPECT_TRUE(seq->portsSet.empty());
}

TEST_F(MainWindowTest, StartButtonOnlyWhenTheSequenceCanStart) {
    seq->canStart = false;
    Tick();
    EXPECT_FALSE(form->Button_Start->isEnabled());
    Click(form->Button_Start);
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_EQ(form->CurrentScreen(), 1);
    seq->canStart = true;
    Tick();
    EXPECT_TRUE(form->Button_Start->isEnabled());
}

// Before the first tick the button says what it would do: a click on an
// enabled button that the flow then ignores is lost without a trace.
TEST_F(MainWindowTest, StartButtonIsRightBeforeTheFirstTick) {
    for (const bool canStart : {false, true}) {
        seq->canStart = canStart;
        form->hide();
        form->show();
        EXPECT_EQ(form->Button_Start->isEnabled(), canStart);
    }
}

struct ConfirmCase {
    int from;
    int to;  // -1: the window closes
    bool searches;
};

TEST_F(MainWindowTest, FirstButtonPerScreen) {
    const ConfirmCase cases[] = {{1, 2, true},    {3, 4, false},   {4, 5, true},    {11, -1, false},
                                 {12, -1, false}, {17, -1, false}, {23, -1, false}, {13, 1, false},
                                 {15, 1, false},  {16, 1, false},  {18, 1, false}};
    for (const ConfirmCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.from);
        Make(false);
        if (c.from != 1) ReachScreen(1);
        ReachScreen(c.from);
        ASSERT_TRUE(form->Button_Start->isVisible());
        seq->canStart = true;
        Click(form->Button_Start);
        if (c.to < 0) {
            EXPECT_FALSE(form->isVisible());
            EXPECT_FALSE(opening.isVisible());
            continue;
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->CurrentScreen(), c.to);
        // A search starts 50 ms later, or not at all.
        const int calls = finder->calls;
        Tick();
        EXPECT_EQ(finder->calls, calls);
        clock.Advance(flow::kSearchDelayAfterConfirmMs);
        Tick();
        EXPECT_EQ(finder->calls, calls + (c.searches ? 1 : 0));
    }
}

TEST_F(MainWindowTest, ClosingIsRefusedOnlyWhileWriting) {
    for (int screen : {6, 7, 8, 9, 10}) {
        SCOPED_TRACE(screen);
        Make(false);
        ReachScreen(screen);
        EXPECT_TRUE(form->InWritingScreen());
        EXPECT_FALSE(form->close());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(opening.isVisible());
    }
    Make(false);
    ReachScreen(4);
    Click(form->Button_Start);
    ASSERT_EQ(form->CurrentScreen(), 5);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(opening.isVisible());
}

TEST_F(MainWindowTest, NoOnTheDowngradeQuestionSaysFarewell) {
    ReachScreen(3);
    Click(form->Button_Exit);
    EXPECT_EQ(seq->exitBytes, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(opening.isVisible());
}

TEST_F(MainWindowTest, NoOnThePlanSaysFarewell) {
    ReachScreen(4);
    Click(form->Button_Exit);
    EXPECT_EQ(seq->exitBytes, 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindowTest, CancelWhenNoRadioSendsNothing) {
    ReachScreen(13);
    EXPECT_EQ(form->Button_Exit->text(), "Cancel");
    Click(form->Button_Exit);
    EXPECT_EQ(seq->exitBytes, 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(opening.isVisible());
}

TEST_F(MainWindowTest, SearchMakesFourAttemptsThreeSecondsApart) {
    Click(form->Button_Start);
    ASSERT_EQ(form->CurrentScreen(), 2);
    Tick();
    EXPECT_EQ(finder->calls, 0);
    clock.Advance(49);
    Tick();
    EXPECT_EQ(finder->calls, 0);
    clock.Advance(1);
    Tick();
    EXPECT_EQ(finder->calls, 1);
    for (int attempt = 2; attempt <= 4; ++attempt) {
        clock.Advance(2999);
        Tick();
        EXPECT_EQ(finder->calls, attempt - 1);
        EXPECT_EQ(form->CurrentScreen(), 2);
        clock.Advance(1);
        Tick();
        EXPECT_EQ(finder->calls, attempt);
    }
    EXPECT_EQ(form->CurrentScreen(), 13);
    EXPECT_EQ(beeps, 1);
    clock.Advance(10000);
    Tick();
    EXPECT_EQ(finder->calls, 4);
    EXPECT_EQ(seq->starts, 0);
    // Retry goes back to screen 1 without searching.
    Click(form->Button_Start);
    EXPECT_EQ(form->CurrentScreen(), 1);
    clock.Advance(10000);
    Tick();
    EXPECT_EQ(finder->calls, 4);
}

TEST_F(MainWindowTest, TwoRadiosStopTheSearchAtOnce) {
    finder->answers = {-1, 0, 7};
    Click(form->Button_Start);
    clock.Advance(50);
    Tick();
    clock.Advance(3000);
    Tick();
    EXPECT_EQ(finder->calls, 2);
    EXPECT_EQ(form->CurrentScreen(), 14);
    EXPECT_EQ(beeps, 1);
    clock.Advance(3000);
    Tick();
    EXPECT_EQ(finder->calls, 2);
    EXPECT_EQ(seq->starts, 0);
}

TEST_F(MainWindowTest, FoundPortGoesToEnvironmentAndSequence) {
    finder->answers = {7};
    seq->state = 20;  // not idle: only the search hands the port over
    Click(form->Button_Start);
    clock.Advance(50);
    Tick();
    EXPECT_EQ(environ_->PortNumber(), 7);
    ASSERT_EQ(seq->portsSet.size(), 1u);
    EXPECT_EQ(seq->portsSet[0], 7);
    EXPECT_EQ(seq->starts, 1);
    EXPECT_EQ(form->CurrentScreen(), 2);
    EXPECT_EQ(beeps, 0);
}

// Without a ports folder the port found is a real USB device: a build with
// test images says why it will not write it, and never opens it.
TEST_F(MainWindowTest, TestImagesAreKeptOffARealRadio) {
    ScopedEnvironment variables;
    variables.Unset("ZQ5310_PORTS");
    const TestImageGate gate(true, false);
    form->SetTestImageGate(&gate);
    finder->answers = {7};
    Click(form->Button_Start);
    clock.Advance(50);
    Tick();
    EXPECT_EQ(seq->starts, 0);
    ASSERT_EQ(form->CurrentScreen(), flow::kScreenCannotUpdate);
    EXPECT_EQ(beeps, 1);
    const QString shown = Shown();
    EXPECT_TRUE(shown.startsWith("The connected ZQ-5310 cannot update.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("/dev/ttyUSB6")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("--allow-test-images")) << shown.toStdString();
    EXPECT_EQ(form->Button_Start->text(), "OK");
}

TEST_F(MainWindowTest, PortAboveTheRangeKeepsThePreviousOne) {
    environ_->SetPortNumber(5);
    finder->answers = {300};
    seq->state = 20;
    Click(form->Button_Start);
    clock.Advance(50);
    Tick();
    EXPECT_EQ(environ_->PortNumber(), 5);
    ASSERT_EQ(seq->portsSet.size(), 1u);
    EXPECT_EQ(seq->portsSet[0], 5);
    EXPECT_EQ(seq->starts, 1);
}

TEST_F(MainWindowTest, RestartSearchesInTheNextTickAndKeepsTheScreen) {
    ReachScreen(6);
    finder->answers = {9};
    seq->area = 1;
    seq->results = {24};
    Tick();  // the result re-arms the search; the step came after this tick's search pass
    EXPECT_EQ(finder->calls, 0);
    Tick();
    EXPECT_EQ(finder->calls, 1);
    EXPECT_EQ(seq->starts, 1);
    EXPECT_EQ(form->CurrentScreen(), 6);
    EXPECT_EQ(beeps, 0);
}

// The radio did not come back after area 1's restart: the run waits between
// areas, the title drops the finished area's percentage, and Retry resumes.
TEST_F(MainWindowTest, RetryAfterTheRadioDidNotComeBackResumesTheRun) {
    ReachScreen(6);
    seq->canStart = false;
    seq->writing = true;
    seq->progress = 255;
    seq->area = 1;
    seq->state = 40;
    seq->results = {24};
    Tick();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        clock.Advance(3000);
        Tick();
    }
    ASSERT_EQ(form->CurrentScreen(), 13);
    EXPECT_EQ(form->windowTitle(), kAppTitle);
    EXPECT_TRUE(form->Button_Start->isEnabled());
    finder->answers = {9};
    Click(form->Button_Start);
    EXPECT_EQ(form->CurrentScreen(), 5);
    clock.Advance(50);
    Tick();
    EXPECT_EQ(seq->starts, 1);
    EXPECT_EQ(seq->portsSet.back(), 9);
}

TEST_F(MainWindowTest, DriverThreadTicksAndStopsCleanly) {
    for (int round = 0; round < 5; ++round) {
        Make(true);
        ASSERT_TRUE(zqtest::RunEventsUntil([this] { return seq->steps >= 20; }, 5000));
        // Destroyed while the thread is blocked in a hand-over or sleeping: the
        // destructor joins it and no tick reaches the dead window.
        form.reset();
    }
}

TEST(DriverThread, NoTickAfterStop) {
    QObject target;
    int ticks = 0;
    thrProg driver(target, [&ticks] {
        ++ticks;
        return WakePlan::After(1000);
    });
    ASSERT_TRUE(zqtest::RunEventsUntil([&ticks] { return ticks >= 5; }, 5000));
    driver.StopAndJoin();
    const int seen = ticks;
    zqtest::RunEventsFor(30);
    EXPECT_EQ(ticks, seen);
    EXPECT_TRUE(driver.isFinished());
}

class OpeningTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        form->hide();
        opening.hide();
        agreement = std::make_unique<TFormOpening>();
        agreement->SetMainForm(form.get());
        form->SetOpeningForm(agreement.get());
        agreement->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(agreement.get()));
    }
    void TearDown() override {
        form->SetOpeningForm(nullptr);
        agreement.reset();
        MainWindowTest::TearDown();
    }
    std::unique_ptr<TFormOpening> agreement;
};

TEST_F(OpeningTest, LayoutAndCautionText) {
    EXPECT_EQ(agreement->size(), QSize(412, 442));
    EXPECT_TRUE(agreement->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(agreement->ImgTitle->geometry(), QRect(1, 1, 410, 140));
    EXPECT_EQ(agreement->Label1->geometry(), QRect(333, 138, 63, 12));
    EXPECT_EQ(agreement->Label1->text(), "Release E2");
    EXPECT_EQ(agreement->reCaution->geometry(), QRect(10, 176, 392, 260));
    EXPECT_EQ(agreement->btOK->geometry(), QRect(126, 402, 75, 25));
    EXPECT_EQ(agreement->btCancel->geometry(), QRect(211, 402, 75, 25));
    EXPECT_EQ(agreement->btOK->text(), "Yes");
    EXPECT_EQ(agreement->btCancel->text(), "No");
    EXPECT_TRUE(agreement->btCancel->hasFocus());
    EXPECT_TRUE(agreement->reCaution->toPlainText().startsWith(FirstLineOf(0)));
    EXPECT_TRUE(agreement->reCaution->isReadOnly());
    EXPECT_EQ(agreement->ImgTitle->pixmap().size(), QSize(410, 140));
}

// What assistive technology is given of the agreement screen: a dialog whose title picture is
// named and whose background picture is left out.
TEST_F(OpeningTest, AssistiveTechnologyMeetsANamedDialogWithoutDecoration) {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(agreement.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Dialog);
    EXPECT_EQ(window->text(QAccessible::Name), "ZQ 5310 Firm Update, Release E2")
        << "the title in words, not its signs";
    QStringList names;
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* part = window->child(i);
        ASSERT_NE(part, nullptr);
        EXPECT_NE(part->object(), agreement->imgBack);
        EXPECT_EQ(window->indexOfChild(part), i);
        names << part->text(QAccessible::Name);
    }
    EXPECT_EQ(window->childCount(), 5);  // title, release, caution, Yes, No
    EXPECT_TRUE(names.contains("ZQ-5310 firmware update"));
    EXPECT_TRUE(names.contains("Release E2"));
    EXPECT_FALSE(names.contains(QString()));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->role(), QAccessible::Dialog);
}

// What a screen reader is given while the radio is written: the status line
// in the status area tells each phase once, a wait with its length, by a move
// of the focus to its other label, shown and named by it (a screen reader
// reads neither a new name nor a second focus on the same control).
TEST_F(MainWindowTest, TheStatusLineTellsEachPhaseOnceWithItsLength) {
    ReachScreen(4);
    QWidget* const plan = form->focusWidget();
    seq->results.push_back(17);
    seq->state = 16;
    Tick();
    ASSERT_EQ(form->CurrentScreen(), 6);
    QLabel* line = form->StatusShown();
    ASSERT_EQ(form->focusWidget(), line);
    EXPECT_NE(line, plan);
    EXPECT_EQ(line->accessibleName(),
              "Writing MAIN CPU. Please wait a while. Warning: DO NOT turn the ZQ 5310 power OFF.");
    EXPECT_EQ(line->text(), "0 % written");
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(line)->parent();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->role(), QAccessible::StatusBar) << "a line read without the word label";
    EXPECT_EQ(form->ProgressBar1->parentWidget(), area->object())
        << "the bar's own changes are left to the line";

    struct Step {
        uint32_t afterMs;
        int state;
        int result;
        int screen;
        const char* said;  // what the focus move said; "" = the focus stays
    };
    const Step steps[] = {
        {100, 30, 0, 6, ""},  // still writing
        {100, 39, 0, 6, "MAIN CPU written. ZQ 5310 restarting, about 10 seconds"},
        {4000, 39, 0, 6, ""},                                                // not half yet
        {1000, 39, 0, 6, "ZQ 5310 still restarting, about 5 seconds left"},  // half time
        {3000, 39, 0, 6, ""},                                                // once only
        {2000, 40, 24, 6, "Connecting to the ZQ 5310, about 10 seconds"},
        {100, 9, 0, 6, ""},  // the link is opened again
        {100, 16, 18, 7, "Writing CONTROLLER CPU. Please wait a while."},
        {100, 39, 0, 7, "CONTROLLER CPU written"},  // no restart after it
        {100, 10, 0, 7, ""},                        // a moment to connect: not told
        {100, 16, 19, 8, "Writing SUB CPU"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.said);
        QWidget* before = form->focusWidget();
        clock.Advance(step.afterMs);
        seq->state = step.state;
        if (step.result != 0) seq->results.push_back(step.result);
        Tick();
        EXPECT_EQ(form->CurrentScreen(), step.screen);
        QWidget* now = form->focusWidget();
        ASSERT_NE(now, nullptr);
        if (std::string_view(step.said).empty()) {
            EXPECT_EQ(now, before);
            continue;
        }
        EXPECT_NE(now, before);
        EXPECT_EQ(now, form->StatusShown());
        EXPECT_TRUE(now->isVisible());
        EXPECT_FALSE(before->isVisible()) << "one label of the line is shown";
        EXPECT_TRUE(now->accessibleName().startsWith(step.said))
            << now->accessibleName().toStdString();
    }
}

// The progress is told about every ten seconds, a percentage at a time and
// each once, with the time left at most once a minute; a line without the
// focus keeps where the writing stands for a Tab to it, silently.
TEST_F(MainWindowTest, TheProgressIsToldEveryTenSecondsWithTheTimeLeftEveryMinute) {
    ReachScreen(6);
    ASSERT_EQ(form->focusWidget(), form->StatusShown());
    seq->state = 30;
    struct Step {
        uint32_t afterMs;
        int progress;
        const char* said;  // "" = the name stays
    };
    const Step steps[] = {
        {9900, 10, ""},                                // before ten seconds
        {100, 10, "3 percent, about 5 minutes left"},  // the first, with the time left
        {10000, 10, ""},                               // not moved on: not said again
        {500, 20, "7 percent"},                        // moved on
        {10000, 30, "11 percent"},                     // time left only once a minute
        {10000, 40, "15 percent"},
        {10000, 50, "19 percent"},
        {10000, 60, "23 percent"},
        {10000, 70, "27 percent, about 4 minutes left"},  // a minute since the last
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.said);
        QWidget* before = form->focusWidget();
        clock.Advance(step.afterMs);
        seq->progress = step.progress;
        Tick();
        QWidget* now = form->focusWidget();
        if (std::string_view(step.said).empty()) {
            EXPECT_EQ(now, before);
        } else {
            EXPECT_NE(now, before);
            EXPECT_EQ(now, form->StatusShown());
            EXPECT_EQ(now->accessibleName().toStdString(), step.said);
        }
    }
    // Away from the line (reading the message), it is kept fresh, not said.
    form->reMessage->setFocus();
    seq->progress = 80;
    clock.Advance(10000);
    Tick();
    EXPECT_EQ(form->focusWidget(), form->reMessage) << "the reading is not broken off";
    EXPECT_EQ(form->StatusShown()->accessibleName().toStdString(),
              "31 percent, about 3 minutes left");
    EXPECT_EQ(form->StatusShown()->focusPolicy() & Qt::TabFocus, Qt::TabFocus)
        << "reachable with Tab";
    // Back on the line, the listener has just heard it: the next in ten seconds.
    QWidget* line = form->StatusShown();
    line->setFocus();
    Tick();
    seq->progress = 90;
    clock.Advance(9900);
    Tick();
    EXPECT_EQ(form->focusWidget(), line);
    clock.Advance(100);
    Tick();
    EXPECT_NE(form->focusWidget(), line);
    EXPECT_EQ(form->focusWidget()->accessibleName().toStdString(), "35 percent");
}

// A failure screen shows the session log's path and copies it; a screen
// reader says where it is in a few words instead of spelling the path, and
// the title in words instead of its signs.
TEST_F(MainWindowTest, TheLogPathIsShownAndCopiedButSaidInAFewWords) {
    const std::string path = "/home/u/.local/state/zq5310-update/logs/20261216-040000.log";
    form->SetSessionLogPath(path);
    EXPECT_FALSE(form->Button_Copy->isVisible());
    ReachScreen(13);
    ASSERT_EQ(form->CurrentScreen(), 13);
    EXPECT_TRUE(Shown().contains(QString::fromStdString("\nSession log: " + path + "\n")))
        << Shown().toStdString();
    ASSERT_TRUE(form->Button_Copy->isVisible());
    QGuiApplication::clipboard()->clear();
    Click(form->Button_Copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), path);
    const QString spoken = form->reMessage->accessibleName();
    EXPECT_TRUE(spoken.contains("\nThe session log is saved in your state folder.\n"))
        << spoken.toStdString();
    EXPECT_FALSE(spoken.contains('/')) << spoken.toStdString();
    EXPECT_FALSE(form->Button_Exit->accessibleDescription().contains('/'));
    ReachScreen(1);
    EXPECT_FALSE(form->Button_Copy->isVisible()) << "only with a log to name";
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.get())->text(QAccessible::Name),
              "ZQ 5310 Firm Update, Release E2");
    EXPECT_EQ(form->windowTitle(), "ZQ-5310 Firm Update (Release E2)");
}

// The bar is not frozen at 100 % while the radio is away, and the status line
// shows the percentage and the time left once the pace is known.
TEST_F(MainWindowTest, TheWritingScreenShowsWhereItStands) {
    ReachScreen(6);
    seq->state = 30;
    seq->progress = 51;  // 20 %
    clock.Advance(60000);
    Tick();
    EXPECT_EQ(form->StatusShown()->text(), "20 % written, about 4 minutes left");
    EXPECT_EQ(form->ProgressBar1->maximum(), 255);
    seq->progress = 255;
    seq->state = 39;
    Tick();
    EXPECT_EQ(form->StatusShown()->text(), "ZQ-5310 restarting");
    EXPECT_EQ(form->ProgressBar1->maximum(), 0) << "a busy bar, not a frozen 100 %";
    seq->results.push_back(18);
    seq->state = 16;
    seq->progress = 0;
    Tick();
    EXPECT_EQ(form->ProgressBar1->maximum(), 255);
    EXPECT_EQ(form->StatusShown()->text(), "0 % written");
}

// From the safe button a Tab goes to the other answer, which says only its
// name; the message is told by the button the screen arrived on, until it
// loses the focus.
TEST_F(MainWindowTest, ATabReachesTheOtherAnswerWithoutTheMessage) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ReachScreen(3);
    ASSERT_EQ(QApplication::focusWidget(), form->Button_Exit);
    EXPECT_TRUE(form->Button_Exit->accessibleDescription().contains("Do you want to continue?"));
    EXPECT_TRUE(form->Button_Start->accessibleDescription().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button_Start);
    EXPECT_TRUE(form->Button_Start->accessibleDescription().isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), form->Button_Exit);
    EXPECT_TRUE(form->Button_Exit->accessibleDescription().isEmpty());
    // The message itself is read once, as one text, and reviewed line by line.
    QAccessibleInterface* message = QAccessible::queryAccessibleInterface(form->reMessage);
    const QString spoken =
        "The currently installed ZQ 5310's firmware is a newer version.\n"
        "If you continue, the firmware will be downgraded to an older version.\n"
        "Do you want to continue?";
    EXPECT_EQ(message->text(QAccessible::Name), spoken);
    QAccessibleTextInterface* text = message->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), spoken);
    int start = -1;
    int end = -1;
    EXPECT_EQ(text->textAtOffset(70, QAccessible::LineBoundary, &start, &end),
              "If you continue, the firmware will be downgraded to an older version.\n");
    EXPECT_EQ(text->textAfterOffset(70, QAccessible::LineBoundary, &start, &end),
              "Do you want to continue?");
    EXPECT_EQ(end, text->characterCount());
    EXPECT_EQ(text->textBeforeOffset(70, QAccessible::LineBoundary, &start, &end),
              "The currently installed ZQ 5310's firmware is a newer version.\n");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(
        text->textAfterOffset(text->characterCount() - 1, QAccessible::LineBoundary, &start, &end),
        "")
        << "nothing after the last line";
    // Each line is found where it is drawn, one below the other, so that a
    // review finds every line in sight.
    const QRect first = text->characterRect(0);
    const QRect last = text->characterRect(text->characterCount() - 1);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_GT(last.top(), first.top());
    EXPECT_TRUE(form->reMessage->viewport()->rect().contains(
        form->reMessage->viewport()->mapFromGlobal(last.center())));
}

// A build with test images adds one line before the caution text, where it
// stays in sight whether or not the caution text must scroll.
TEST_F(OpeningTest, TestImagesAddOneVisibleLine) {
    const QString note = "built-in images: synthetic test images, not firmware for a real radio";
    const QString plain = agreement->reCaution->toPlainText();
    agreement->hide();
    agreement->SetImagesNote(note.toStdString());
    agreement->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(agreement.get()));
    const QTextEdit& caution = *agreement->reCaution;
    EXPECT_EQ(caution.toPlainText(), note + "\n" + plain);
    ASSERT_NE(caution.verticalScrollBar(), nullptr);
    EXPECT_EQ(caution.verticalScrollBar()->value(), 0);
    const QRectF first =
        caution.document()->documentLayout()->blockBoundingRect(caution.document()->firstBlock());
    EXPECT_LE(first.bottom(), caution.viewport()->height()) << "the note is out of sight";
    EXPECT_TRUE(caution.accessibleName().startsWith(note));
    // The whole text, its question included, stands above the buttons unscrolled.
    QTextBlock last = caution.document()->lastBlock();
    while (last.isValid() && !last.text().contains("Do you agree to all of the above?")) {
        last = last.previous();
    }
    ASSERT_TRUE(last.isValid());
    const QRectF question = caution.document()->documentLayout()->blockBoundingRect(last);
    EXPECT_EQ(caution.verticalScrollBar()->maximum(), 0);
    EXPECT_LE(caution.geometry().top() + question.bottom(), agreement->btOK->geometry().top());
    EXPECT_LE(agreement->btOK->geometry().bottom(), agreement->height());
}

TEST_F(OpeningTest, YesShowsTheMainWindowOnScreenOne) {
    Click(agreement->btOK);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(agreement->isVisible());
    EXPECT_EQ(form->CurrentScreen(), 1);
}

TEST_F(OpeningTest, EscapeEndsTheApplication) {
    QSignalSpy closed(agreement.get(), &TFormOpening::Closed);
    QTest::keyClick(agreement.get(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(agreement->isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(seq->exitBytes, 0);
}

TEST_F(OpeningTest, RefusesToCloseWhileTheMainWindowWrites) {
    Click(agreement->btOK);
    seq->results = {17};
    Tick();
    ASSERT_TRUE(form->InWritingScreen());
    QSignalSpy closed(agreement.get(), &TFormOpening::Closed);
    EXPECT_FALSE(agreement->close());
    EXPECT_EQ(closed.count(), 0);
}

TEST_F(OpeningTest, MainWindowClosingEndsTheApplication) {
    Click(agreement->btOK);
    QSignalSpy closed(agreement.get(), &TFormOpening::Closed);
    Click(form->Button_Exit);
    EXPECT_EQ(closed.count(), 1);
}

}  // namespace
