#pragma once
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "base/TickClock.h"
#include "base/WakePlan.h"
#include "base/clsTick.h"
#include "cli/DrivenFlow.h"
#include "cli/ExitCodes.h"
#include "cli/PendingNotes.h"
#include "cli/ProgressLine.h"
#include "cli/ScreenText.h"
#include "cli/StopQuestion.h"
#include "flow/FlowDoors.h"
#include "flow/ResultTable.h"
#include "flow/ScreenFlow.h"

class clsEnviron;
class TestImageGate;

namespace cli {

// The window's screen flow on a terminal: the same screens, port search and
// result dispatch, with the buttons turned into typed answers. It prints to a
// stream and is fed ticks, typed lines and interruptions by its owner; it
// never reads the keyboard or sleeps itself.
class TerminalFlow : public DrivenFlow, private FlowView {
  public:
    struct Units {
        int done = 0;
        int total = 0;
    };

    struct Parts {
        SequenceDoor& seq;
        PortFinderDoor& portSearch;
        clsEnviron& environment;
        const TickClock& clock;          // spaces the search attempts
        const TickClock& progressClock;  // measures the pace for the time left
        std::function<Units()> units;    // progress units of the area being written
    };

    struct Look {
        bool assumeYes = false;  // --yes
        bool colour = false;     // red lines in the terminal's red
        bool terminal = false;   // progress redrawn in place, and the bell
        int width = 0;           // columns to wrap the screens to; 0: as the catalogue has them
        bool quiet = false;      // -q: only questions asked, failures and the end
    };

    TerminalFlow(Parts parts, std::ostream& out, Look look);

    // Shows the caution screen and asks for the agreement.
    void Begin() override;
    // One pass of the driver loop: port search, one step and its screen, progress.
    void Tick() override;
    // When the next pass has work.
    WakePlan NextWake() override { return screenFlow.NextWake(); }
    // A line typed by the user, without its line end.
    void Answer(std::string_view line) override;
    // The keyboard has nothing more to say.
    void InputClosed() override;
    // Ctrl+C.
    void Interrupt() override;
    // The terminal went away (SIGHUP, e.g. a dropped SSH session): as SIGTERM,
    // and nobody is left to answer.
    void HangUp() override;
    void Resized(int columns) override;
    // SIGTERM: an area being written goes on to its end, then the run stops.
    void Terminate() override;

    // Kept from sleeping while the radio is being written.
    // Lines from below the flow, said at its next tick; it outlives the flow.
    void SetNotes(PendingNotes* pending) { notes = pending; }
    void SetSleepGuard(SleepGuardDoor* guard) {
        sleepGuard = guard;
        screenFlow.SetSleepGuard(guard);
    }
    // Told every search attempt and step, for the session log.
    void SetWatcher(FlowWatcher* watcher) { screenFlow.SetWatcher(watcher); }
    // Keeps test images off real radios, and marks the plan of a build that has them.
    void SetTestImageGate(const TestImageGate* g) {
        gate = g;
        screenFlow.SetTestImageGate(g);
    }

    // The run's session log, named on the failure screens.
    void SetSessionLogPath(std::string path) { screenFlow.SetSessionLogPath(std::move(path)); }
    void SetTraced(bool on) { screenFlow.SetTraced(on); }

    bool Finished() const override { return finished; }
    int ExitCode() const override { return exitCode; }
    int CurrentScreen() const { return currentScreen; }
    bool Asking() const { return question != Question::kNone || stop.Asking(); }

  private:
    enum class Question { kNone, kScreen };

    void ShowScreenNumber(int screen, bool withMinutes) override;
    void Beep() override;
    void CloseOnConfirm() override;
    void Ask();
    void Choose(Choice choice);
    void TryFirstButton();
    void ConfirmScreen();
    void ExitButton();
    void ShowScreenNotes(int screen);
    // Text and questions laid out for the terminal's width.
    void Say(std::string_view text);
    void Prompt(std::string_view text);
    void ShowProgress();
    void TellSleepFailure();
    void SayNotes();
    void SayAreasToWrite();
    bool Quiet(int screen) const;
    void AskStopWriting();
    bool WritingUnderway() const;
    void Finish(int code);

    Parts parts;
    std::ostream& out;
    Look look;
    SleepGuardDoor* sleepGuard = nullptr;
    PendingNotes* notes = nullptr;
    ProgressPrinter progress;
    int currentScreen = flow::kScreenCaution;
    ScreenFlow screenFlow;
    const TestImageGate* gate = nullptr;
    Question question = Question::kNone;
    StopQuestion stop;
    bool firstButtonPressed = false;  // waits until the sequence can take it
    bool inputClosed = false;
    bool stopAfterArea = false;  // a stop came while an area was being written
    bool radioTouched = false;   // some area's writing began in this process
    bool finished = false;
    int exitCode = kExitDone;
};

}  // namespace cli
