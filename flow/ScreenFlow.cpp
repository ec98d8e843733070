#include "flow/ScreenFlow.h"

#include "flow/ResultTable.h"
#include "flow/TestImageGate.h"
#include "flow/clsEnviron.h"
#include "sequence/SeqResult.h"

namespace {

// From the first area's select byte to the final byte, restarts included.
bool WritingUnderway(const SequenceDoor& seq) {
    return seq.IsWriting() || seq.State() == kStSelectSetup || seq.State() == kStSelectArea;
}

}  // namespace

ScreenFlow::ScreenFlow(SequenceDoor& s, std::shared_ptr<PortFinderDoor> search, JobRunner runner,
                       clsEnviron& env, const TickClock& c, FlowView& v)
    : seq(s),
      portSearch(search),
      environment(env),
      view(v),
      clock(c),
      searchTimer(c),
      attempts(std::move(search), std::move(runner)) {}

void ScreenFlow::StartSearch(int delayMs) {
    searchTimer.Start(static_cast<uint32_t>(delayMs));
    searchTriesLeft = flow::kSearchAttempts;
    afterRestart = false;
    attempts.Drop();
}

// 0 (still several) when the run's radio is not among them.
int ScreenFlow::PortOfTheRunsRadio(const PortSearchAnswer& answer) const {
    if (runIdentity.empty()) return 0;
    for (const FoundRadio& radio : answer.radios)
        if (radio.identity == runIdentity) return radio.port;
    return 0;
}

// An attempt begins when its time has come and none runs; its answer is
// acted on when it comes, in the same poll when the runner ran it at once.
void ScreenFlow::PollPortSearch() {
    std::optional<PortSearchAnswer> answer = attempts.Take();
    if (!answer && searchTriesLeft > 0 && !attempts.Busy() && searchTimer.Remaining() == 0) {
        attempts.Begin(afterRestart);
        answer = attempts.Take();
    }
    if (answer && searchTriesLeft > 0) Answered(*answer);
}

// The search ends before a screen is shown, since a view may answer that
// screen at once and start the next search.
void ScreenFlow::Answered(const PortSearchAnswer& answer) {
    int port = answer.port;
    const bool severalAfterRestart = port == 0 && afterRestart;
    if (severalAfterRestart) port = PortOfTheRunsRadio(answer);
    if (watcher != nullptr) watcher->PortSearched(port, answer.identity);
    // The log hears of the same devices once, not at every attempt.
    if (watcher != nullptr && !answer.leftOut.empty() && answer.leftOut != leftOut)
        watcher->DevicesLeftOut(answer.leftOut);
    leftOut = answer.leftOut;
    if (port > 0 && Refused(port)) {
        searchTriesLeft = 0;
        FailureAhead();
        view.ShowScreenNumber(flow::kScreenCannotUpdate, false);
    } else if (port > 0) {
        searchTriesLeft = 0;
        if (!severalAfterRestart) runIdentity = answer.identity;
        environment.SetPortNumber(port);
        seq.SetPortNumber(environment.PortNumber());
        seq.SetRadioIdentity(runIdentity);
        seq.Start();
    } else if (port == 0) {
        searchTriesLeft = 0;
        FailureAhead();
        view.ShowScreenNumber(flow::kScreenSeveralRadios, false);
    } else if (--searchTriesLeft == 0) {
        FailureAhead();
        view.ShowScreenNumber(flow::kScreenNoRadio, false);
    } else {
        searchTimer.Start(flow::kSearchRetryMs);
    }
}

// Nothing has been opened yet: a refused radio is not even spoken to.
bool ScreenFlow::Refused(int port) {
    if (gate == nullptr) return false;
    refusal = gate->Refusal(portSearch->DevicePath(port));
    return !refusal.empty();
}

// Every failure screen comes with the critical stop, and the log learns of it.
void ScreenFlow::FailureAhead() {
    if (watcher != nullptr) watcher->FailureShown();
    view.Beep();
}

std::string ScreenFlow::LogNote(int screen) const {
    if (logPath.empty() || screen < flow::kScreenNoRadio || screen > flow::kLastScreen) return {};
    return "Session log: " + logPath;
}

bool ScreenFlow::TraceAdvised(int screen) const {
    return !traced && !LogNote(screen).empty();
}

std::string ScreenFlow::LeftOutNote(int screen) const {
    if (screen != flow::kScreenNoRadio && screen != flow::kScreenSeveralRadios) return {};
    std::string note;
    for (const text::LeftOutDevice& device : leftOut) {
        if (!note.empty()) note += ' ';
        note += text::LeftOutSentence(device);
    }
    return note;
}

WakePlan ScreenFlow::NextWake() {
    WakePlan plan = seq.NextWake();
    if (searchTriesLeft > 0 && attempts.Busy())
        plan.NoLaterThan(kSearchAnswerPollUs);
    else if (searchTriesLeft > 0)
        plan.NoLaterThan(clock.RealUs(static_cast<uint32_t>(searchTimer.Remaining())));
    return plan;
}

// The result is cleared before the screen is shown, so that a view that
// answers at once meets a sequence without a pending code.
void ScreenFlow::DispatchStepResult() {
    if (seq.State() <= flow::kLastIdleState) seq.SetPortNumber(environment.PortNumber());
    const int result = seq.Step();
    if (sleepGuard != nullptr) sleepGuard->Hold(WritingUnderway(seq));
    if (watcher != nullptr) watcher->Stepped(seq, result);
    if (result == 0) return;
    const flow::ResultAction action = flow::ActionForResult(result, seq.CurrentArea());
    seq.ClearError();
    if (action.beep) FailureAhead();
    if (action.screen != flow::kKeepScreen)
        view.ShowScreenNumber(action.screen, action.withMinutes);
    if (action.restartSearch) {
        StartSearch(flow::kSearchDelayAfterRestartMs);
        afterRestart = true;
    }
}

bool ScreenFlow::WaitingForRestart() const {
    return seq.State() == flow::kRestartWaitState && !Searching();
}

bool ScreenFlow::FirstButtonWorks() const {
    return seq.CanStart() || WaitingForRestart();
}

bool ScreenFlow::AreaBeingWritten() const {
    const int state = seq.State();
    return seq.IsWriting() && state >= flow::kFirstAreaWritingState &&
           state <= flow::kLastAreaWritingState;
}

void ScreenFlow::ConfirmScreen(int currentScreen) {
    // Starting over would drop the plan of a half-updated radio: look for it
    // again and resume, as after a restart the search did not miss.
    const bool searchScreen =
        currentScreen == flow::kScreenNoRadio || currentScreen == flow::kScreenSeveralRadios;
    if (searchScreen && WaitingForRestart()) {
        view.ShowScreenNumber(flow::kScreenResuming, false);
        StartSearch(flow::kSearchDelayAfterConfirmMs);
        afterRestart = true;
        return;
    }
    const flow::ConfirmAction action = flow::ActionForConfirm(currentScreen);
    switch (action.kind) {
        case flow::ConfirmKind::kNothing:
            break;
        case flow::ConfirmKind::kShowScreen:
            view.ShowScreenNumber(action.screen, action.withMinutes);
            break;
        case flow::ConfirmKind::kShowScreenAndSearch:
            view.ShowScreenNumber(action.screen, action.withMinutes);
            StartSearch(flow::kSearchDelayAfterConfirmMs);
            break;
        case flow::ConfirmKind::kCloseWindow:
            view.CloseOnConfirm();
            break;
    }
}
