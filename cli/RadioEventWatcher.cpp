#include "cli/RadioEventWatcher.h"

#include "cli/CheckReport.h"
#include "cli/RadioRun.h"
#include "flow/ResultTable.h"
#include "sequence/SeqResult.h"

namespace cli {
namespace {

constexpr int kFullPercent = 100;

}  // namespace

// The port is read from the member because r has been moved from; radio is declared before port
// and so is set first.
RadioEventWatcher::RadioEventWatcher(RunEvents& e, const clsMainSeq& s, FoundRadio r,
                                     const TickClock& c)
    : events(e), seq(s), radio(std::move(r)), port(radio.port), throttle(c, kProgressEveryMs) {}

RadioTag RadioEventWatcher::Tag() const {
    return {radio.identity, radio.identity.empty() ? "" : SerialOfIdentity(radio.identity), port};
}

// The radio found again after a restart: it is back, maybe on another port.
void RadioEventWatcher::PortSearched(int found, const std::string&) {
    if (found <= 0) return;
    // Stored before Back is told, so that its tag carries the new port.
    port = found;
    if (!restarting) return;
    restarting = false;
    events.Back(Tag());
}

void RadioEventWatcher::Stepped(const SequenceDoor&, int result) {
    // A refusal also counts as identified, so the areas are told even when no plan follows.
    if (!identified && (seq.PlanDone() || seq.Verdict().refused)) {
        identified = true;
        std::vector<AreaState> areas;
        for (const AreaCheck& row : ChecksOf(seq))
            areas.push_back({row.area, row.radioVersion, row.imageVersion,
                             std::string(ActionText(row.action))});
        events.Identified(Tag(), areas);
    }
    if (result == kResultNone) {
        Progress();
        return;
    }
    lastResult = result;
    const bool areaBegins = result >= kEventArea1Begins && result <= kEventArea5Begins;
    // An area has no end code of its own here: the next area's begin, a restart, the finish or a
    // code below kFirstEventCode ends it, and that code is passed on as its result.
    const bool areaEnds = areaBegins || result == kEventRestart || result == kEventFinished ||
                          result < kFirstEventCode;
    if (openArea != 0 && areaEnds) {
        // The last blocks can go between two throttled events: an area that
        // ended well is seen to reach its end before its result.
        if (result >= kFirstEventCode && lastPercent != kFullPercent) {
            // lastTotal is 0 when no progress was taken for this area; the sequence's own total
            // then stands in.
            const int total = lastTotal > 0 ? lastTotal : seq.UnitsTotal();
            events.Progressed(Tag(), {openArea, kMaxProgress, total, total});
        }
        events.AreaEnded(Tag(), openArea, result);
        openArea = 0;
    }
    if (result == kEventUpdatePlan || result == kEventDowngradePlan) Plan(result);
    if (areaBegins) {
        // Begin codes are consecutive: kEventArea1Begins + 2 opens area 3.
        openArea = result - kEventArea1Begins + 1;
        steady.Restart();
        throttle.Restart();
        lastPercent = -1;
        lastTotal = 0;
        events.AreaStarted(Tag(), openArea);
    }
    if (result == kEventRestart) {
        restarting = true;
        events.Restarting(Tag());
    }
}

void RadioEventWatcher::Plan(int result) {
    std::vector<int> areas;
    for (int area = 1; area <= kAreaCount; ++area) {
        // Areas count from 1 and the actions from 0, so area 1 reads entry 0.
        const AreaAction action = seq.Verdict().actions[static_cast<size_t>(area - 1)];
        if (action == AreaAction::kWrite || action == AreaAction::kDowngrade) areas.push_back(area);
    }
    events.Planned(Tag(), areas, result == kEventDowngradePlan,
                   std::stoi(flow::MinutesText(seq.TotalWriteSeconds())));
}

// An area's units count from its version answer to its reset wait.
void RadioEventWatcher::Progress() {
    if (openArea == 0 || !seq.IsWriting() || seq.State() <= kStVersionWait ||
        seq.State() > kStResetWait)
        return;
    const AreaProgress p =
        steady.Apply({seq.CurrentArea(), seq.Progress(), seq.UnitsDone(), seq.UnitsTotal()});
    // Kept before the throttle can return, so the closing event has the latest total even if this
    // report is held back.
    lastTotal = p.unitsTotal;
    const int percent = PercentOf(p.progress);
    if (!throttle.Let(percent)) return;
    // Set only for a percent that was told; Stepped relies on this to know whether 100 is still
    // owed.
    lastPercent = percent;
    events.Progressed(Tag(), p);
}

// Either watcher may be null; the first is told before the second.
void FlowWatcherPair::PortSearched(int port, const std::string& identity) {
    if (a != nullptr) a->PortSearched(port, identity);
    if (b != nullptr) b->PortSearched(port, identity);
}

void FlowWatcherPair::DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) {
    if (a != nullptr) a->DevicesLeftOut(devices);
    if (b != nullptr) b->DevicesLeftOut(devices);
}

void FlowWatcherPair::Stepped(const SequenceDoor& seq, int result) {
    if (a != nullptr) a->Stepped(seq, result);
    if (b != nullptr) b->Stepped(seq, result);
}

void FlowWatcherPair::FailureShown() {
    if (a != nullptr) a->FailureShown();
    if (b != nullptr) b->FailureShown();
}

}  // namespace cli
