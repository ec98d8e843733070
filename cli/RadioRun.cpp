#include "cli/RadioRun.h"

#include <iostream>

#include "cli/ExitCodes.h"
#include "flow/RecordWords.h"
#include "flow/ResultTable.h"
#include "sequence/SeqResult.h"
#include "text/VisibleText.h"

namespace cli {

std::string SerialOfIdentity(const std::string& identity) {
    if (identity.empty()) return "-";
    const size_t first = identity.find(' ');
    const size_t last = identity.rfind(' ');
    if (first == std::string::npos || first == last) return identity;
    return identity.substr(first + 1, last - first - 1);
}

std::string ShownSerial(const std::string& identity) {
    return text::VisibleText(SerialOfIdentity(identity));
}

int IdentityPortFinder::FindRadioPort() {
    found = false;
    for (const FoundRadio& radio : search.ListRadios()) {
        if (radio.identity != identity) continue;
        found = true;
        return radio.port;
    }
    return -1;
}

RadioRun::RadioRun(FoundRadio r, std::unique_ptr<PortFinderDoor> f, clsEnviron& environment,
                   const TickClock& c, PendingNotes& notes)
    : radio(std::move(r)),
      finder(std::move(f)),
      clock(c),
      seq(c, &link),
      screenFlow(seq, finder, RunAtOnce(), environment, c, *this) {
    // Each radio's sequence keeps the record of unfinished areas, as a single
    // run does: a radio half-written under --all must be written again later.
    const std::string serial = Serial();
    seq.Get().KeepUnfinishedRecord("", [serial, &notes](const RecordWarning& warning) {
        notes.Add("zq5310-update-cli: " + serial + ": " + RecordWarningWords(warning));
    });
}

void RadioRun::SetWatchers(FlowWatcher* watcher, LinkObserver* bytes) {
    screenFlow.SetWatcher(watcher);
    link.SetObserver(bytes);
}

void RadioRun::SetSleepGuard(SleepGuardDoor* guard) {
    sleepGuard = guard;
    screenFlow.SetSleepGuard(guard);
}

void RadioRun::Begin() {
    began = clock.Now();
    currentScreen = flow::kScreenConnect;
    firstButtonPressed = true;
}

void RadioRun::Tick() {
    if (stage == Stage::kDone) return;
    screenFlow.PollPortSearch();
    screenFlow.DispatchStepResult();
    if (stage == Stage::kDone) return;
    // The radio's own end frame: an area is written once its reset wait begins.
    if (seq.State() == kStResetWait) areasWritten.insert(seq.CurrentArea());
    PressFirstButtonWhenReady();
}

WakePlan RadioRun::NextWake() {
    return stage == Stage::kDone ? WakePlan{} : screenFlow.NextWake();
}

// The window's first button waits until the sequence can take it; so does this.
void RadioRun::PressFirstButtonWhenReady() {
    if (!firstButtonPressed || !seq.CanStart()) return;
    firstButtonPressed = false;
    screenFlow.ConfirmScreen(currentScreen);
}

void RadioRun::Go() {
    if (stage != Stage::kPlanned) return;
    stage = Stage::kWriting;
    firstButtonPressed = true;
    PressFirstButtonWhenReady();
}

void RadioRun::Decline(int code) {
    if (stage == Stage::kDone) return;
    if (flow::ExitSendsFarewell(currentScreen)) seq.SendExitByte();
    Finish(code);
}

void RadioRun::Stop(int code) {
    if (stage != Stage::kDone) Finish(code);
}

bool RadioRun::Writing() const {
    return stage == Stage::kWriting &&
           (seq.Get().IsWriting() || flow::InWritingScreen(currentScreen));
}

AreaProgress RadioRun::Progress() const {
    const clsMainSeq& s = seq.Get();
    // An area's units count from its version answer to its reset wait.
    if (!s.IsWriting() || s.State() <= kStVersionWait || s.State() > kStResetWait) return {};
    return {s.CurrentArea(), s.Progress(), s.UnitsDone(), s.UnitsTotal()};
}

void RadioRun::ShowScreenNumber(int screen, bool) {
    currentScreen = screen;
    firstButtonPressed = false;
    if (screen >= flow::kFirstEndScreen) {
        Finish(ExitCodeForScreen(screen));
    } else if ((screen == flow::kScreenPlan || screen == flow::kScreenDowngrade) &&
               stage == Stage::kConnecting) {
        stage = Stage::kPlanned;
    }
}

void RadioRun::CloseOnConfirm() {
    Finish(ExitCodeForScreen(currentScreen));
}

// A run stopped in the middle of an area is stepped no more, so its flow
// would never say the writing is over.
void RadioRun::Finish(int code) {
    if (sleepGuard != nullptr) sleepGuard->Hold(false);
    stage = Stage::kDone;
    exitCode = ExitCodeAfterRecord(code, RecordProblemWords(seq.Get().RecordFailure()));
    endedAt = clock.Now();
}

}  // namespace cli
