#pragma once
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/AreaTimeLeft.h"
#include "app/BackgroundAnswer.h"
#include "app/MainLayout.h"
#include "app/SpokenStatus.h"
#include "app/WritingPhases.h"
#include "base/JobRunner.h"
#include "base/TickClock.h"
#include "base/WakePlan.h"
#include "base/clsTick.h"
#include "flow/FlowDoors.h"
#include "flow/ScreenFlow.h"
#include "platform/DoctorFinding.h"

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class clsEnviron;
class clsGTex;
class thrProg;

// The working window: message area, progress bar and two buttons. It owns the
// update sequence and the port search and drives both from Timer1Timer, which
// the driver thread hands to the UI thread one call at a time.
class TForm1 : public QWidget, private FlowView {
    Q_OBJECT

  public:
    struct Parts {
        std::unique_ptr<SequenceDoor> seq;
        std::unique_ptr<PortFinderDoor> portSearch;
        // The clock that spaces the search attempts; the platform's when null.
        const TickClock* clock = nullptr;
        // The critical-stop sound; QApplication::beep when empty.
        std::function<void()> beep;
        // Tests that call Timer1Timer themselves switch the driver thread off.
        bool runDriver = true;
        // Where the search attempts run; the window's own background queue when
        // empty. A caller that ticks the window itself may run them at once.
        JobRunner searchRunner;
        // What stands in the radio's way on this computer, for the reason line
        // of the failure screens; the doctor's look at this computer when empty.
        std::function<std::vector<platform::DoctorFinding>()> examine;
    };

    TForm1(clsEnviron& environment, clsGTex& texts, Parts parts, QWidget* parent = nullptr);
    ~TForm1() override;

    // The agreement screen, closed with this window (which ends the application).
    void SetOpeningForm(QWidget* form) { openingForm = form; }

    // Kept from sleeping while the radio is being written.
    void SetSleepGuard(SleepGuardDoor* guard) {
        sleepGuard = guard;
        screenFlow.SetSleepGuard(guard);
    }
    // Told every search attempt and step, for the session log.
    void SetWatcher(FlowWatcher* watcher) { screenFlow.SetWatcher(watcher); }
    // Keeps a build's test images off real radios.
    void SetTestImageGate(const TestImageGate* gate) { screenFlow.SetTestImageGate(gate); }
    // The run's session log, named on the failure screens' reason line.
    void SetSessionLogPath(const std::string& path) {
        screenFlow.SetSessionLogPath(path);
        logPath = path;
    }
    void SetTraced(bool on) { screenFlow.SetTraced(on); }

    void Timer1Timer();
    // SIGTERM or SIGHUP: an area being written goes on to its end and no
    // other is opened; then, or at once when none is, the window ends.
    void Terminate();
    bool InWritingScreen() const;
    int CurrentScreen() const { return currentScreen; }
    // A failure screen's reason is still being looked for.
    bool ReasonPending() const { return portReason.Waiting(); }
    const MainLayout& Layout() const { return layout; }

    // The window's parts, for the message panel and for tests.
    QTextEdit* reMessage = nullptr;
    QPushButton* Button_Start = nullptr;
    QPushButton* Button_Exit = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // The status line: the percentage and time left, or the wait in hand
    // ("ZQ-5310 restarting"). It stands in a status area with the bar, where a
    // screen reader reads it by its words alone. Two labels in one place take
    // turns, so that what it tells is a move of the focus to the one now
    // shown, which a reader reads (it does not read a new name).
    QLabel* statusText[2] = {nullptr, nullptr};
    QLabel* StatusShown() const { return statusText[statusTurn]; }
    // On a failure screen: puts the session log's path on the clipboard.
    QPushButton* Button_Copy = nullptr;

  signals:
    // The window has ended on Terminate(), with the words it said.
    void Terminated(const QString& words);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void BuildWidgets();
    void FormShow();
    bool FormCloseQuery();
    void Button_StartClick();
    void Button_ExitClick();
    void ConfirmScreen();
    void PollPortSearch();
    void DispatchStepResult();
    void ShowScreenNumber(int screen, bool withMinutes) override;
    void Beep() override;
    void CloseOnConfirm() override;
    void UpdateTitles();
    void AskPortReason(int screen);
    void BuildStatusLine();
    void FitWindowToMessage();
    void ApplyLayout(const MainLayout& next);
    void ShowStatus(const std::string& shown);
    QLabel* TurnStatusLine(const QString& name, const QString& shown);
    void SettleStatusLine();
    bool OnStatusLine() const;
    void Say(const std::string& words, bool takeFocus);
    void ShowLogPath(int screen);
    void FollowWritingPhase();
    void AnnouncePhase();
    int CoveredFrom(const MainLayout& places) const;
    WakePlan DriverTick();
    void WakeDriver();
    void EndOnTermination(const char* words);

    clsEnviron& environment;
    QWidget* openingForm = nullptr;
    MainLayout layout{};
    // The layout the window is built with; a long message grows it (layout).
    MainLayout baseLayout{};
    QFrame* Panel1 = nullptr;
    QFrame* Panel_Main = nullptr;

    std::unique_ptr<SequenceDoor> seq;
    // An attempt stuck on a wedged device gets this much of the exit, then is
    // left to its thread.
    static constexpr std::chrono::milliseconds kSearchExitWait{1000};
    BackgroundQueue searchQueue{kSearchExitWait};  // outlives the flow that posts to it
    std::function<void()> beep;
    std::function<std::vector<platform::DoctorFinding>()> examine;
    BackgroundAnswer portReason;
    std::string appTitle;
    int currentScreen = 0;
    const TickClock& clock;
    WritingPhases phases;
    AreaTimeLeft timeLeft;
    SpokenStatus spoken;
    int statusTurn = 0;
    bool wasOnStatusLine = false;
    QWidget* statusArea = nullptr;
    std::string logPath;
    ScreenFlow screenFlow;
    bool inTick = false;
    SleepGuardDoor* sleepGuard = nullptr;
    bool closing = false;
    bool stopAfterArea = false;  // a termination came while an area was being written
    bool terminated = false;     // no tick runs once the window has ended on one
    // Last: destroyed first, though the destructor has joined it already.
    std::unique_ptr<thrProg> driver;
};
