// The campaign's world on real time: the virtual radio on a pseudo-terminal,
// on a thread of its own, and the sequence on a clock that runs fast only
// while the radio owes it nothing.
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <optional>
#include <thread>

#include "bench/campaign/PacedClock.h"
#include "bench/campaign/RadioWorldOver.h"
#include "sequence/CommSeqLink.h"
#include "sequence/clsMainSeq.h"

namespace campaign {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kComeBackLimit = std::chrono::seconds(10);

void Pause(unsigned us) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (us) ::usleep(us);
}

class PtyRadioWorld final : public RadioWorldOver<sim::VirtualRadio> {
  public:
    PtyRadioWorld(const sim::RadioConfig& config, PtyPace p) : RadioWorldOver(config), pace(p) {}

    void Stop() override { radio.Stop(); }
    RunTrace::MicrosNow TraceTime() const override { return {}; }

    void BeginRun(RunTrace* trace) override {
        clock.emplace(pace.clockFactor);
        link.reset();
        port.emplace();
        link.emplace(*port, trace, [this] { takenBefore = radio.Report().bytesReceived; });
    }
    const TickClock& Clock() const override { return *clock; }
    CountingLink& Link() override { return *link; }

    bool WaitOnline() override {
        const auto until = Clock::now() + kComeBackLimit;
        while (!radio.IsOnline()) {
            if (Clock::now() > until) return false;
            Pause(1000);
        }
        return true;
    }
    // A radio that a busy machine lets learn of the close only after the port
    // was opened again takes the new opener's first bytes for the old one's,
    // and their echo is lost with the old connection: the next run would fail
    // on a missing echo that no radio on a serial line would cause. A user
    // takes far longer between two runs than the radio needs.
    void CloseAndWaitUntilSeen() override {
        link->Close();
        const auto until = Clock::now() + kComeBackLimit;
        while (radio.UpdaterPresent() && Clock::now() < until) Pause(1000);
    }
    void BeforeStep(bool echoDropArmed) override { clock->SetRadioOwes(Owes(echoDropArmed)); }
    bool AfterStep(clsMainSeq&) override {
        Pause(pace.pauseUs);
        return true;
    }
    void Pass(uint32_t ms, clsMainSeq* seq) override {
        if (seq == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        clsTick wait(*clock);
        wait.Start(ms);
        while (wait.Remaining() > 0) {
            BeforeStep(false);
            seq->Step();
            Pause(pace.pauseUs);
        }
    }

  private:
    // Whether the radio still owes the updater something it does by itself:
    // it is away, has not yet taken in every byte sent since the port opened,
    // or has not yet echoed them all. The radio echoes every byte in the same
    // write as the answer it causes, so an echo still to come may carry an
    // answer too. Once an echo was dropped on purpose, only the first test holds.
    bool Owes(bool echoDropped) const {
        if (!radio.IsOnline()) return true;
        if (!link->IsOpen()) return false;
        const long sent = link->SentSinceOpen();
        if (sent > radio.Report().bytesReceived - takenBefore) return true;
        return !echoDropped && link->ReceivedSinceOpen() < sent;
    }

    PtyPace pace;
    std::optional<CommSeqLink> port;
    std::optional<PacedClock> clock;
    std::optional<CountingLink> link;
    long takenBefore = 0;
};

}  // namespace

std::unique_ptr<RadioWorld> MakePtyWorld(const sim::RadioConfig& config, PtyPace pace) {
    return std::make_unique<PtyRadioWorld>(config, pace);
}

}  // namespace campaign
