#pragma once
// What a campaign run needs around the sequence: the radio, the link to it
// and the time both run on. The pseudo-terminal world keeps the radio on a
// thread of its own on real time; the simulated world runs it in this thread
// on one time that jumps from event to event, so that a point gives the same
// bytes, states and code on any machine, loaded or not.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/TickClock.h"
#include "bench/campaign/CountingLink.h"
#include "bench/campaign/RunTrace.h"
#include "sequence/clsUnfinishedAreas.h"
#include "sim/VirtualRadio.h"

class clsMainSeq;

namespace campaign {

class RadioWorld {
  public:
    virtual ~RadioWorld() = default;

    // Brings the radio onto the line; false with the reason.
    virtual bool Start(std::string& why) = 0;
    virtual void Stop() = 0;
    virtual void SetEventSink(std::function<void(const std::string&)> sink) = 0;
    // The axis the run's trace is stamped on, in microseconds.
    virtual RunTrace::MicrosNow TraceTime() const = 0;

    // A run's clock and link, new for each run as in a new process.
    virtual void BeginRun(RunTrace* trace) = 0;
    virtual const TickClock& Clock() const = 0;
    virtual CountingLink& Link() = 0;
    // What the run's record of unfinished areas works through.
    virtual RecordAccess Record() const { return {}; }

    // Lets time pass until the radio is on the line; false when it stays away.
    virtual bool WaitOnline() = 0;
    // Closes the link, and lets time pass until the radio has taken the close in.
    virtual void CloseAndWaitUntilSeen() = 0;
    // Before each step of the sequence.
    virtual void BeforeStep(bool echoDropArmed) = 0;
    // After each step: lets time pass until the sequence has work. False when
    // nothing will ever move it again.
    virtual bool AfterStep(clsMainSeq& seq) = 0;
    // Lets `ms` of the sequence's clock pass, stepping `seq` if given.
    virtual void Pass(uint32_t ms, clsMainSeq* seq) = 0;

    virtual bool IsOnline() const = 0;
    virtual int Port() const = 0;
    virtual std::string DeviceText() const = 0;
    virtual bool AreaEqualsImages(int area) const = 0;
    virtual sim::RadioReport Report() const = 0;
    virtual void SetFaults(const sim::RadioFaults& faults) = 0;
};

struct PtyPace {
    uint32_t clockFactor = 10;  // the sequence's clock, while the radio owes nothing
    unsigned pauseUs = 0;       // between steps
};

// `config.portsFolder` must be a private folder.
std::unique_ptr<RadioWorld> MakePtyWorld(const sim::RadioConfig& config, PtyPace pace);
// The radio on simulated time, its line at 38400 baud.
std::unique_ptr<RadioWorld> MakeSimulatedWorld(const sim::RadioConfig& config);

}  // namespace campaign
