// The campaign's world on one simulated time: the radio runs in this thread,
// and the time moves only between two steps of the sequence, straight to the
// next thing that can move it (the radio's answer having crossed the line,
// the radio leaving or coming back, or a deadline of the sequence). No run
// waits real time for the radio, and no loop spins.
#include <optional>

#include "bench/campaign/RadioWorldOver.h"
#include "bench/campaign/SaverAtOnce.h"
#include "bench/campaign/SimulatedLine.h"
#include "sequence/clsMainSeq.h"
#include "sim/SimulatedRadio.h"

namespace campaign {
namespace {

constexpr int64_t kNsPerMs = 1'000'000;
constexpr int64_t kComeBackLimitNs = 10'000 * kNsPerMs;
// A sequence that keeps saying it has work at one instant without moving
// waits on the line (its output queue to drain): the time then goes on to
// the line's next event.
constexpr int kMostStepsAtOneInstant = 64;

// The sequence's clock is the radio's time.
class SimulatedClock final : public TickClock {
  public:
    explicit SimulatedClock(const sim::SimulatedRadio& r) : radio(r) {}
    uint32_t Now() const override { return static_cast<uint32_t>(radio.NowNs() / kNsPerMs); }
    // Nobody waits in real time for this clock.
    int64_t RealUs(uint32_t) const override { return 0; }

  private:
    const sim::SimulatedRadio& radio;
};

class SimulatedRadioWorld final : public RadioWorldOver<sim::SimulatedRadio> {
  public:
    explicit SimulatedRadioWorld(const sim::RadioConfig& config)
        : RadioWorldOver(Paced(config)), clock(radio), line(radio) {}

    void Stop() override { line.Close(); }
    RunTrace::MicrosNow TraceTime() const override {
        return [this] { return radio.NowNs() / 1000; };
    }

    void BeginRun(RunTrace* trace) override {
        link.emplace(line, trace);
        stepsAtThisInstant = 0;
    }
    const TickClock& Clock() const override { return clock; }
    CountingLink& Link() override { return *link; }
    // A save of the record is the disk's business, not the radio's: it costs
    // the simulated time nothing. Its bound stays on real time.
    RecordAccess Record() const override { return {&SystemTickClock(), SaverAtOnce::Make}; }

    bool WaitOnline() override {
        const int64_t until = radio.NowNs() + kComeBackLimitNs;
        while (!radio.IsOnline()) {
            const int64_t next = radio.NextEventNs();
            if (next > until) return false;
            MoveTo(next);
        }
        return true;
    }
    void CloseAndWaitUntilSeen() override { link->Close(); }
    void BeforeStep(bool) override {}
    bool AfterStep(clsMainSeq& seq) override;
    void Pass(uint32_t ms, clsMainSeq*) override { MoveTo(radio.NowNs() + ms * kNsPerMs); }

  private:
    static sim::RadioConfig Paced(sim::RadioConfig config) {
        config.paced = true;
        return config;
    }
    void MoveTo(int64_t ns) {
        radio.AdvanceTo(ns);
        stepsAtThisInstant = 0;
    }
    // What the sequence waits for has come, or the line it holds is gone.
    bool News(unsigned wanted) const {
        if (wanted > 0 && radio.UpdaterInputCount() >= wanted) return true;
        return line.IsOpen() && !radio.UpdaterConnected();
    }

    SimulatedClock clock;
    SimulatedLine line;
    std::optional<CountingLink> link;
    int stepsAtThisInstant = 0;
};

bool SimulatedRadioWorld::AfterStep(clsMainSeq& seq) {
    const int deadline = seq.NextDeadlineMs();
    const unsigned wanted = seq.InputWanted();
    const bool ready = deadline == 0 || (wanted > 0 && radio.UpdaterInputCount() >= wanted);
    if (ready && ++stepsAtThisInstant < kMostStepsAtOneInstant) return true;
    const bool stuck = ready;
    int64_t target = sim::SimulatedRadio::kNever;
    if (deadline > 0) target = (int64_t{clock.Now()} + deadline) * kNsPerMs;
    for (int64_t next = radio.NextEventNs(); next < target; next = radio.NextEventNs()) {
        MoveTo(next);
        if (stuck || News(wanted)) return true;
    }
    if (target != sim::SimulatedRadio::kNever) {
        MoveTo(target);
        return true;
    }
    if (!stuck) return false;
    MoveTo(radio.NowNs() + kNsPerMs);
    return true;
}

}  // namespace

std::unique_ptr<RadioWorld> MakeSimulatedWorld(const sim::RadioConfig& config) {
    return std::make_unique<SimulatedRadioWorld>(config);
}

}  // namespace campaign
