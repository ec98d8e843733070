// The whole user journey: the real windows, sequence and port search against
// the virtual radio on a pseudo-terminal, clicked as a user would. The
// sequence's and the search's clocks run four times fast so the radio's
// restart waits do not dominate.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <set>

#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "flow/CaughtSignals.h"
#include "flow/TerminationText.h"
#include "flow/clsEnviron.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"
#include "tests/support/EventLoop.h"
#include "tests/support/ScopedEnvironment.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

constexpr uint32_t kClockFactor = 2;
constexpr int kScreenWaitMs = 240000;

// The real search, noting the area in hand at each attempt.
class NotingFinder final : public PortFinderDoor {
  public:
    explicit NotingFinder(const clsMainSeq& sequence) : seq(sequence) {}
    int FindRadioPort() override {
        const int port = search.FindRadioPort();
        attempts.push_back({seq.CurrentArea(), port});
        return port;
    }
    std::string RadioIdentity() const override { return search.RadioIdentity(); }
    std::vector<FoundRadio> ListRadios() override {
        std::vector<FoundRadio> radios;
        for (const auto& r : search.ListRadios()) radios.push_back({r.port, r.identity});
        return radios;
    }
    struct Attempt {
        int area;
        int port;
    };
    std::vector<Attempt> attempts;

  private:
    const clsMainSeq& seq;
    cmcUsbComSrch search;
};

class JourneyTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(ports.isValid());
        variables.Set("ZQ5310_PORTS", ports.path().toStdString());
        AttachBuiltInOverlay(texts);
    }
    void TearDown() override {
        form.reset();
        agreement.reset();
        radio.reset();
    }

    // A radio whose every area is older than the images.
    void StartRadio(const sim::RadioFaults& faults = {},
                    std::array<std::string, sim::kAreaCount> versions = {"1.20-E01", "1.20-001",
                                                                         "1.20-E01", "01200001",
                                                                         "0120"},
                    bool awayUntilComeBack = false) {
        sim::RadioConfig config;
        config.portsFolder = ports.path().toStdString();
        config.port = 3;
        config.restartPort = 4;
        config.restartDownMs = 300;
        config.flash = sim::AllAreas(sim::FlashPreset::kImages);
        config.versionTexts = versions;
        config.faults = faults;
        config.awayUntilComeBack = awayUntilComeBack;
        radio = std::make_unique<sim::VirtualRadio>(config);
        ASSERT_TRUE(radio->Start()) << radio->LastError();
    }

    void OpenWindows() {
        auto seqDoor = std::make_unique<SequenceBehindDoor<clsMainSeq>>(clock);
        // As the program keeps it, in a state folder of the test's own.
        seqDoor->Get().KeepUnfinishedRecord(
            stateDir.path().toStdString(), [this](const std::string& w) { warnings.push_back(w); });
        auto finderDoor = std::make_unique<NotingFinder>(seqDoor->Get());
        finder = finderDoor.get();
        TForm1::Parts parts;
        parts.seq = std::move(seqDoor);
        parts.portSearch = std::move(finderDoor);
        parts.clock = &clock;
        parts.beep = [this] { beepsOnScreen.push_back(form ? form->CurrentScreen() : -1); };
        agreement = std::make_unique<TFormOpening>();
        form = std::make_unique<TForm1>(env, texts, std::move(parts));
        agreement->SetMainForm(form.get());
        form->SetOpeningForm(agreement.get());
        closed = std::make_unique<QSignalSpy>(agreement.get(), &TFormOpening::Closed);
        agreement->show();
    }

    // SIGTERM and SIGHUP reach the window as the program has them do.
    CaughtSignals TerminationsToTheWindow() {
        return CaughtSignals({SIGTERM, SIGHUP}, [this](int) { form->Terminate(); });
    }

    // Runs the event loop until the window shows `screen`, noting every screen on the way.
    bool WaitForScreen(int screen) {
        return zqtest::RunEventsUntil(
            [&] {
                seen.insert(form->CurrentScreen());
                return form->CurrentScreen() == screen;
            },
            kScreenWaitMs);
    }

    // Clicks a button once it is shown and enabled (the tick enables it when the sequence can
    // start).
    static bool Click(QPushButton* button) {
        if (!QTest::qWaitForWindowExposed(button->window())) return false;
        if (!zqtest::RunEventsUntil([&] { return button->isVisible() && button->isEnabled(); })) {
            return false;
        }
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        return clicked.count() == 1;
    }

    QTemporaryDir ports;
    ScopedEnvironment variables;
    QTemporaryDir lockDir;
    QTemporaryDir stateDir;
    std::vector<std::string> warnings;
    clsEnviron env{"journey test", lockDir.path().toStdString()};
    clsGTex texts;
    ScaledTickClock clock{kClockFactor};
    std::unique_ptr<sim::VirtualRadio> radio;
    std::unique_ptr<TFormOpening> agreement;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QSignalSpy> closed;
    NotingFinder* finder = nullptr;
    std::vector<int> beepsOnScreen;
    std::set<int> seen;
};

TEST_F(JourneyTest, WholeUpdateOfEveryArea) {
    StartRadio();
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(WaitForScreen(1));
    ASSERT_TRUE(Click(form->Button_Start));  // OK
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen() << " after "
                                  << finder->attempts.size() << " searches";
    ASSERT_TRUE(Click(form->Button_Start));  // the plan's Yes
    ASSERT_TRUE(WaitForScreen(11)) << "stuck on screen " << form->CurrentScreen();
    for (int writing : {6, 7, 8, 9, 10}) EXPECT_TRUE(seen.count(writing)) << writing;
    EXPECT_TRUE(beepsOnScreen.empty());

    // The port was searched before the first contact, before the writing, and
    // again after each restart (areas 1 and 4); the radio came back on port 4.
    std::vector<int> foundInArea;
    for (const auto& a : finder->attempts) {
        if (a.port > 0) foundInArea.push_back(a.area);
    }
    EXPECT_EQ(foundInArea, (std::vector<int>{0, 0, 1, 4}));
    EXPECT_EQ(finder->attempts.back().port, radio->Port());

    ASSERT_TRUE(Click(form->Button_Start));  // OK on the completion screen
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closed->count(), 1);
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(radio->AreaEqualsImages(area)) << area;
    EXPECT_TRUE(radio->Report().finalByteSeen);
    EXPECT_TRUE(radio->Report().violations.empty());
}

TEST_F(JourneyTest, SecondRadioConnectedDuringTheRestartDoesNotStopTheUpdate) {
    StartRadio({}, {"1.20-E01", "", "", "", ""});  // the main CPU only: one restart
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(6)) << "stuck on screen " << form->CurrentScreen();

    sim::RadioConfig config;
    config.portsFolder = ports.path().toStdString();
    config.port = 7;
    config.deviceText = sim::DeviceTextForSerial("VR000002");
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    sim::VirtualRadio second(config);
    ASSERT_TRUE(second.Start()) << second.LastError();

    ASSERT_TRUE(WaitForScreen(11)) << "stuck on screen " << form->CurrentScreen();
    EXPECT_TRUE(beepsOnScreen.empty());
    // The search after the restart saw both radios and resumed on the first's new port.
    ASSERT_FALSE(finder->attempts.empty());
    EXPECT_EQ(finder->attempts.back().area, 1);
    EXPECT_EQ(finder->attempts.back().port, 0);
    EXPECT_EQ(radio->Port(), 4);
    EXPECT_EQ(env.PortNumber(), 4);
    EXPECT_TRUE(radio->AreaEqualsImages(1));
    EXPECT_TRUE(radio->Report().finalByteSeen);
    EXPECT_EQ(second.Report().polls, 0);
    ASSERT_TRUE(Click(form->Button_Start));
    EXPECT_EQ(closed->count(), 1);
}

TEST_F(JourneyTest, RadioVanishingDuringAreaTwo) {
    sim::RadioFaults faults;
    faults.vanishArea = 2;
    faults.vanishAfterFrame = 20;
    StartRadio(faults);
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen() << " after "
                                  << finder->attempts.size() << " searches";
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(24)) << "stuck on screen " << form->CurrentScreen();
    EXPECT_TRUE(seen.count(7));
    EXPECT_EQ(beepsOnScreen, std::vector<int>{7});  // the beep comes before the screen
    EXPECT_EQ(form->Button_Start->text(), "OK");
    ASSERT_TRUE(Click(form->Button_Start));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(closed->count(), 1);
    EXPECT_TRUE(radio->AreaEqualsImages(1));
}

TEST_F(JourneyTest, RetryAfterNoAnswerStartsOver) {
    sim::RadioFaults faults;
    faults.poll = sim::PollFault::kExtraByte;  // 37 bytes: no valid identification block
    StartRadio(faults);
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(16)) << "stuck on screen " << form->CurrentScreen();
    EXPECT_EQ(beepsOnScreen, std::vector<int>{2});
    radio->SetFaults({});
    ASSERT_TRUE(Click(form->Button_Start));  // Retry
    EXPECT_EQ(form->CurrentScreen(), 1);
    ASSERT_TRUE(Click(form->Button_Start));  // OK: a new search and a new run
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Exit));  // No: farewell to the radio
    EXPECT_EQ(closed->count(), 1);
    EXPECT_FALSE(form->isVisible());
}

// The first run fails after the sub CPU's new version text was written. The
// next start of the program (new windows, a new sequence, the same state
// folder) plans that area again and writes it, instead of calling the radio
// up to date.
TEST_F(JourneyTest, TheNextRunWritesTheHalfWrittenAreaAgain) {
    sim::RadioFaults faults;
    faults.badAnswerArea = 3;
    faults.badAnswerFrame = 80;
    faults.badAnswerByte = 0xFA;
    StartRadio(faults, {"", "", "1.20-E01", "", ""});
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(25)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));  // OK: the program ends
    EXPECT_EQ(closed->count(), 1);
    ASSERT_FALSE(radio->AreaEqualsImages(3));

    form.reset();
    agreement.reset();
    seen.clear();
    radio->SetFaults({});
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "the plan has to name the area; stuck on screen "
                                  << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(11)) << "stuck on screen " << form->CurrentScreen();
    EXPECT_TRUE(seen.count(8)) << "writing the sub CPU";
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(radio->AreaEqualsImages(area)) << area;
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasSelected, (std::vector<int>{3, 3}));
    EXPECT_EQ(report.areasWritten, std::vector<int>{3});
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    ASSERT_TRUE(Click(form->Button_Start));
    EXPECT_EQ(closed->count(), 1);
}

// The radio does not come back after area 1's restart; the search gives up
// (screen 13) and Retry searches again and resumes the run to its end.
TEST_F(JourneyTest, RetryAfterTheRadioStayedAwayResumesTheRun) {
    StartRadio({}, {"1.20-E01", "", "", "", ""}, true);
    OpenWindows();
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(13)) << "stuck on screen " << form->CurrentScreen();
    EXPECT_TRUE(seen.count(6));
    EXPECT_TRUE(radio->AreaEqualsImages(1));
    EXPECT_FALSE(radio->IsOnline());
    EXPECT_FALSE(form->windowTitle().startsWith("100%")) << form->windowTitle().toStdString();

    radio->ComeBack();
    ASSERT_TRUE(Click(form->Button_Start));  // Retry
    ASSERT_TRUE(WaitForScreen(11)) << "stuck on screen " << form->CurrentScreen();
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(radio->AreaEqualsImages(area)) << area;
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasWritten, std::vector<int>{1});
    EXPECT_EQ(report.restarts, 1);
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    ASSERT_TRUE(Click(form->Button_Start));
    EXPECT_EQ(closed->count(), 1);
}

// A logout (SIGTERM) in the middle of area 2: the area goes on to its end,
// area 3 is never selected, and the window says so and ends.
TEST_F(JourneyTest, TerminationInTheMiddleOfAnAreaStopsAtItsEnd) {
    StartRadio({}, {"", "1.20-001", "1.20-E01", "", ""});
    OpenWindows();
    const CaughtSignals terminations = TerminationsToTheWindow();
    ASSERT_TRUE(terminations.Installed());
    QSignalSpy ended(form.get(), &TForm1::Terminated);
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(Click(form->Button_Start));
    ASSERT_TRUE(WaitForScreen(4)) << "stuck on screen " << form->CurrentScreen();
    ASSERT_TRUE(Click(form->Button_Start));
    // Well inside the area: some of its blocks are written.
    ASSERT_TRUE(zqtest::RunEventsUntil(
        [&] { return form->CurrentScreen() == 7 && form->ProgressBar1->value() > 20; },
        kScreenWaitMs))
        << "stuck on screen " << form->CurrentScreen();
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(zqtest::RunEventsUntil(
        [&] { return form->reMessage->toPlainText().contains(flow::kStopsAtAreaEndText); }));
    EXPECT_TRUE(ended.isEmpty()) << "ended before the area did";

    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return !ended.isEmpty(); }, kScreenWaitMs))
        << "still on screen " << form->CurrentScreen();
    EXPECT_EQ(ended.takeFirst().at(0).toString(), flow::kTerminatedAtAreaEndText);
    EXPECT_TRUE(form->reMessage->toPlainText().contains(flow::kTerminatedAtAreaEndText));
    // Time enough for a step that would select the next area.
    zqtest::RunEventsFor(300);
    EXPECT_TRUE(radio->AreaEqualsImages(2));
    EXPECT_FALSE(radio->AreaEqualsImages(3));
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasSelected, std::vector<int>{2});
    EXPECT_EQ(report.areasWritten, std::vector<int>{2});
    EXPECT_FALSE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    EXPECT_TRUE(beepsOnScreen.empty());
}

// Before any area is opened a hang-up ends the window at once, and the radio
// is never spoken to.
TEST_F(JourneyTest, HangUpBeforeTheWritingEndsAtOnce) {
    StartRadio();
    OpenWindows();
    const CaughtSignals terminations = TerminationsToTheWindow();
    ASSERT_TRUE(terminations.Installed());
    QSignalSpy ended(form.get(), &TForm1::Terminated);
    ASSERT_TRUE(Click(agreement->btOK));
    ASSERT_TRUE(WaitForScreen(1));
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return !ended.isEmpty(); }));
    EXPECT_EQ(ended.takeFirst().at(0).toString(), flow::kTerminatedText);
    EXPECT_FALSE(form->Button_Start->isEnabled());
    EXPECT_TRUE(radio->Report().areasSelected.empty());
}

}  // namespace
