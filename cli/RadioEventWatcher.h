#pragma once
#include <cstdint>
#include <string>

#include "base/TickClock.h"
#include "cli/ProgressLine.h"
#include "cli/ProgressThrottle.h"
#include "cli/RunEvents.h"
#include "flow/FlowDoors.h"
#include "sequence/clsMainSeq.h"

namespace cli {

// Turns one radio's search attempts and steps into events, as the session log
// turns them into lines: its identification and plan, each area's start,
// progress and result, and its restarts.
class RadioEventWatcher final : public FlowWatcher {
  public:
    RadioEventWatcher(RunEvents& events, const clsMainSeq& seq, FoundRadio radio,
                      const TickClock& clock);

    void PortSearched(int port, const std::string& identity) override;
    void Stepped(const SequenceDoor& seq, int result) override;

    // The radio as the events name it now.
    RadioTag Tag() const;
    // The sequence's last result code; 0 when it gave none.
    int LastResult() const { return lastResult; }

    // A progress event at most this often per radio, of the program's clock.
    static constexpr uint32_t kProgressEveryMs = 500;

  private:
    void Progress();
    void Plan(int result);

    RunEvents& events;
    const clsMainSeq& seq;
    FoundRadio radio;
    int port;  // where the search last found the radio
    SteadyTotal steady;
    bool identified = false;
    bool restarting = false;
    int openArea = 0;
    int lastResult = 0;
    ProgressThrottle throttle;
    int lastPercent = -1;  // the percent last told
    int lastTotal = 0;     // the area's block total as its progress last showed it
};

// Tells two watchers the same: the session log and the events.
class FlowWatcherPair final : public FlowWatcher {
  public:
    FlowWatcherPair(FlowWatcher* first, FlowWatcher* second) : a(first), b(second) {}
    void PortSearched(int port, const std::string& identity) override;
    void DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) override;
    void Stepped(const SequenceDoor& seq, int result) override;
    void FailureShown() override;

  private:
    FlowWatcher* a;
    FlowWatcher* b;
};

}  // namespace cli
