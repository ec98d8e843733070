#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/JobRunner.h"
#include "base/TickClock.h"
#include "base/WakePlan.h"
#include "base/clsTick.h"
#include "flow/FlowDoors.h"
#include "flow/PortSearchAttempts.h"

class clsEnviron;
class TestImageGate;

// What a front end does when the flow asks: show a screen, sound the critical
// stop, and leave when the first button confirms a closing screen.
class FlowView {
  public:
    virtual ~FlowView() = default;
    virtual void ShowScreenNumber(int screen, bool withMinutes) = 0;
    virtual void Beep() = 0;
    virtual void CloseOnConfirm() = 0;
};

// The screen flow every front end shares: the port search in its attempts,
// each step's result turned into a screen, and the first button's action.
// The view is told what to show; the flow never draws or prints.
class ScreenFlow {
  public:
    // `searchRunner` runs each search attempt: a background queue for a front
    // end whose loop must never wait on one, at once for one that steps itself.
    ScreenFlow(SequenceDoor& seq, std::shared_ptr<PortFinderDoor> portSearch,
               JobRunner searchRunner, clsEnviron& environment, const TickClock& clock,
               FlowView& view);

    void StartSearch(int delayMs);
    void PollPortSearch();
    void DispatchStepResult();
    void ConfirmScreen(int currentScreen);
    bool Searching() const { return searchTriesLeft > 0; }
    // Told after every step whether the radio is being written; none by default.
    void SetSleepGuard(SleepGuardDoor* guard) { sleepGuard = guard; }
    // Told every search attempt and every step; none by default.
    void SetWatcher(FlowWatcher* w) { watcher = w; }
    // Asked about every radio found before its run starts; none by default.
    void SetTestImageGate(const TestImageGate* g) { gate = g; }
    // Why the gate refused the radio found, shown with the "cannot be updated" screen.
    const std::string& RefusalReason() const { return refusal; }
    // The run waits for the radio to come back after its restart, and the
    // search has given up.
    bool WaitingForRestart() const;
    // The first button can be taken: the sequence can start, or a run waits
    // to be resumed.
    bool FirstButtonWorks() const;
    // Inside one area's writing, where stopping leaves the area incomplete.
    bool AreaBeingWritten() const;
    // When the next tick has work: the sequence's next wake-up, or the
    // search's next attempt when that comes first.
    WakePlan NextWake();
    // The device text of the radio this run found; "" before or when unknown.
    const std::string& RunIdentity() const { return runIdentity; }
    // The run's session log, named on every failure screen; "" for none.
    void SetSessionLogPath(std::string path) { logPath = std::move(path); }
    // The line that names the session log on a failure screen; "" on other screens.
    std::string LogNote(int screen) const;
    // Whether the session log holds the byte trace.
    void SetTraced(bool on) { traced = on; }
    // On a failure screen whose log lacks the trace: the front end tells how
    // to make a log with one, which a report needs for the run to be played again.
    bool TraceAdvised(int screen) const;
    // For the screens that end a search: the devices its last attempt left
    // out for their texts, each in a sentence; "" for none or another screen.
    std::string LeftOutNote(int screen) const;

  private:
    // How often a loop looks for a background attempt's answer.
    static constexpr int64_t kSearchAnswerPollUs = 5000;

    void Answered(const PortSearchAnswer& answer);
    int PortOfTheRunsRadio(const PortSearchAnswer& answer) const;
    bool Refused(int port);
    void FailureAhead();

    SequenceDoor& seq;
    std::shared_ptr<PortFinderDoor> portSearch;
    clsEnviron& environment;
    FlowView& view;
    const TickClock& clock;
    SleepGuardDoor* sleepGuard = nullptr;
    FlowWatcher* watcher = nullptr;
    const TestImageGate* gate = nullptr;
    std::string refusal;
    std::vector<text::LeftOutDevice> leftOut;
    std::string logPath;
    bool traced = false;
    int searchTriesLeft = 0;
    clsTick searchTimer;
    // After a restart the radio being updated is looked for by its identity,
    // so that another radio connected meanwhile does not stop the update.
    bool afterRestart = false;
    std::string runIdentity;
    PortSearchAttempts attempts;
};
