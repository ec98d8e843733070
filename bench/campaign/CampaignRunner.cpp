#include "bench/campaign/CampaignRunner.h"

#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/campaign/CountingLink.h"
#include "bench/campaign/PacedClock.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"

namespace campaign {
namespace {

using Clock = std::chrono::steady_clock;

// As the front ends search after a restart: four attempts, 3000 ms apart on
// the sequence's clock.
constexpr int kSearchAttempts = 4;
constexpr uint32_t kSearchRetryMs = 3000;
// The longest wait of the sequence (the sub CPU's block answer), and a margin,
// on the sequence's clock, before a run that does not move counts as hung.
constexpr uint32_t kLongestWaitMs = 16000;
constexpr uint32_t kStallSlackMs = 4000;
constexpr auto kComeBackLimit = std::chrono::seconds(10);
constexpr int kStepsToIdle = 3;

// The radio comes back quickly, so that restarts and vanishings cost little.
constexpr int kRestartDelayMs = 100;
constexpr int kRestartDownMs = 200;
constexpr auto kSettleTime = std::chrono::milliseconds(kRestartDelayMs + kRestartDownMs + 200);

const char* const kOlderVersions[kAreaCount] = {"1.20-E01", "1.20-001", "1.20-E01", "01200001",
                                                "0120"};

// A private folder for one point's record of unfinished areas, shared by its
// two runs and removed after them.
class RecordFolder {
  public:
    RecordFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zq-campaign-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~RecordFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    RecordFolder(const RecordFolder&) = delete;
    RecordFolder& operator=(const RecordFolder&) = delete;
    const std::string& Path() const { return path; }

  private:
    std::string path;
};

bool AllAreasEqual(const sim::VirtualRadio& radio) {
    for (int area = 1; area <= kAreaCount; ++area) {
        if (!radio.AreaEqualsImages(area)) return false;
    }
    return true;
}

bool IsEchoFault(FaultKind kind) {
    return kind == FaultKind::kEchoCorrupt || kind == FaultKind::kEchoDrop;
}

void Pause(unsigned us) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (us) ::usleep(us);
}

bool WaitOnline(const sim::VirtualRadio& radio) {
    const auto until = Clock::now() + kComeBackLimit;
    while (!radio.IsOnline()) {
        if (Clock::now() > until) return false;
        Pause(1000);
    }
    return true;
}

// Closes the port, and waits until the radio has taken the close in. A radio
// that a busy machine lets learn of the close only after the port was opened
// again takes the new opener's first bytes for the old one's, and their echo
// is lost with the old connection: the next run would fail on a missing echo
// that no radio on a serial line would cause. A user takes far longer
// between two runs than the radio needs.
void CloseAndWaitUntilSeen(SeqLink& link, const sim::VirtualRadio& radio) {
    link.Close();
    const auto until = Clock::now() + kComeBackLimit;
    while (radio.UpdaterPresent() && Clock::now() < until) Pause(1000);
}

// Whether the run moved since the last look; a run that waits longer than
// its longest time-out without moving is hung.
class StallWatch {
  public:
    explicit StallWatch(const TickClock& c) : clock(c), since(c.Now()) {}
    bool Stalled(const clsMainSeq& seq) {
        const Mark now{seq.State(), seq.CurrentArea(), seq.CurrentAddress(), seq.Progress()};
        const uint32_t t = clock.Now();
        if (now != last) {
            last = now;
            since = t;
        }
        return t - since > kLongestWaitMs + kStallSlackMs;
    }

  private:
    struct Mark {
        int state = 0, area = 0, address = 0, progress = 0;
        bool operator!=(const Mark& o) const {
            return state != o.state || area != o.area || address != o.address ||
                   progress != o.progress;
        }
    };
    const TickClock& clock;
    Mark last;
    uint32_t since;
};

// Whether the radio still owes the updater something it does by itself: it is
// away, has not yet taken in every byte sent since the port opened, or has
// not yet echoed them all. The radio echoes every byte in the same write as
// the answer it causes, so an echo still to come may carry an answer too; a
// radio that takes a byte in is not yet one whose echo has reached the
// updater. Once an echo was dropped on purpose, only the first test holds.
class RadioDebt {
  public:
    RadioDebt(const sim::VirtualRadio& r, CountingLink& l) : radio(r), link(l) {
        link.SetOpenHook([this] { takenBefore = radio.Report().bytesReceived; });
    }
    bool Owes(bool echoDropped) const {
        if (!radio.IsOnline()) return true;
        if (!link.IsOpen()) return false;
        const long sent = link.SentSinceOpen();
        if (sent > radio.Report().bytesReceived - takenBefore) return true;
        return !echoDropped && link.ReceivedSinceOpen() < sent;
    }

  private:
    const sim::VirtualRadio& radio;
    CountingLink& link;
    long takenBefore = 0;
};

// Sets an echo fault on the radio when the sequence is about to run the
// point's step, aimed at the point's byte of what it sends from there.
class EchoArming {
  public:
    explicit EchoArming(const FaultPoint* p) : point(p && IsEchoFault(p->kind) ? p : nullptr) {}
    void Before(const clsMainSeq& seq, const CountingLink& link, sim::VirtualRadio& radio) {
        if (point == nullptr || armed || seq.State() != point->state) return;
        if (point->area != 0 && seq.CurrentArea() != point->area) return;
        if (point->armAddress >= 0 && seq.CurrentAddress() != point->armAddress) return;
        sim::RadioFaults faults;
        ApplyStartFaults(*point, faults);
        faults.echo = point->kind == FaultKind::kEchoCorrupt ? sim::EchoFault::kCorrupt
                                                             : sim::EchoFault::kDrop;
        faults.echoFromByte = link.Sent() + 1 + point->offset;
        faults.echoByteCount = 1;
        radio.SetFaults(faults);
        armed = true;
    }
    bool DropArmed() const { return armed && point->kind == FaultKind::kEchoDrop; }

  private:
    const FaultPoint* point;
    bool armed = false;
};

// As the front ends do after code 24: look for the radio's port in a few
// attempts, then resume on it.
bool FindAgain(clsMainSeq& seq, const sim::VirtualRadio& radio, PacedClock& clock,
               const RadioDebt& debt, unsigned pauseUs) {
    clsTick retry(clock);
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        if (attempt > 0) {
            retry.Start(kSearchRetryMs);
            while (retry.Remaining() > 0) {
                clock.SetRadioOwes(debt.Owes(false));
                seq.Step();
                Pause(pauseUs);
            }
        }
        if (radio.IsOnline()) {
            seq.SetPortNumber(radio.Port());
            seq.Start();
            return true;
        }
    }
    return false;
}

}  // namespace

struct CampaignRunner::Measure {
    long writingFrom = -1;
    long writingBytes = 0;
};

bool Outcome::FalseCompletion() const {
    return (first.code == kEventFinished && !first.allEqual) ||
           (second.code == kEventFinished && !second.allEqual);
}

bool Outcome::Repaired() const {
    return second.code == kEventFinished && second.allEqual;
}

void ApplyStartFaults(const FaultPoint& p, sim::RadioFaults& f) {
    switch (p.kind) {
        case FaultKind::kSilentSelect:
            f.silentSelectArea = p.area;
            break;
        case FaultKind::kWrongChallenge:
            f.wrongChallengeArea = p.area;
            break;
        case FaultKind::kRefuseKind:
            f.refuseKindArea = p.area;
            break;
        case FaultKind::kRefuseVersion:
            f.refuseVersionArea = p.area;
            break;
        case FaultKind::kWrongLoaderLength:
            f.wrongLoaderLengthArea = p.area;
            break;
        case FaultKind::kBadAnswer:
            f.badAnswerArea = p.area;
            f.badAnswerFrame = p.frame;
            f.badAnswerByte = p.answer;
            break;
        case FaultKind::kSilent:
            f.silentArea = p.area;
            f.silentAfterFrame = p.frame;
            break;
        case FaultKind::kVanish:
            f.vanishArea = p.area;
            f.vanishAfterFrame = p.frame;
            break;
        case FaultKind::kPollExtraByte:
            f.poll = sim::PollFault::kExtraByte;
            break;
        case FaultKind::kPollTwoPieces:
            f.poll = sim::PollFault::kTwoPieces;
            break;
        default:
            break;
    }
}

CampaignRunner::CampaignRunner(RunnerSettings s) : settings(std::move(s)) {}

RunResult CampaignRunner::Drive(sim::VirtualRadio& radio, const FaultPoint* point, Measure* measure,
                                const std::string& recordFolder, RunTrace* trace) {
    RunResult result;
    if (!WaitOnline(radio)) {
        result.code = kRadioAway;
        result.allEqual = AllAreasEqual(radio);
        return result;
    }
    PacedClock clock(settings.clockFactor);
    CountingLink link(trace);
    const RadioDebt debt(radio, link);
    {
        clsMainSeq seq(clock, &link);
        // As a front end does: the radio by its device text, and the record
        // of unfinished areas in a folder that outlives this sequence, as it
        // outlives a process.
        seq.SetRadioIdentity(radio.DeviceText());
        if (!recordFolder.empty()) seq.KeepUnfinishedRecord(recordFolder, nullptr);
        EchoArming arming(point);
        StallWatch watch(clock);
        for (int i = 0; i < kStepsToIdle; ++i) seq.Step();
        seq.SetPortNumber(radio.Port());
        seq.Start();
        for (;;) {
            arming.Before(seq, link, radio);
            clock.SetRadioOwes(debt.Owes(arming.DropArmed()));
            const int before = seq.State();
            const int code = seq.Step();
            Pause(settings.pauseUs);
            if (trace && seq.State() != before) {
                trace->Note("state " + std::to_string(seq.State()) + " at tick " +
                            std::to_string(clock.Now()) +
                            (code != kResultNone ? ", code " + std::to_string(code) : ""));
            }
            if (measure && seq.State() != before) {
                if (seq.State() == kStWriteSetup) measure->writingFrom = link.Sent();
                if (seq.State() == kStResetWait && measure->writingFrom >= 0)
                    measure->writingBytes = link.Sent() - measure->writingFrom;
            }
            if (watch.Stalled(seq)) {
                result.code = kHung;
                break;
            }
            if (code == kResultNone) continue;
            seq.ClearError();
            if (code == kEventUpdatePlan || code == kEventDowngradePlan) {
                // As a user who reads the plan: the plan's connection is over
                // before the writing opens the port again.
                CloseAndWaitUntilSeen(link, radio);
                seq.Start();
            } else if (code == kEventRestart) {
                if (!FindAgain(seq, radio, clock, debt, settings.pauseUs)) {
                    result.code = kNotFoundAfterRestart;
                    break;
                }
            } else if (code < kFirstEventCode || code == kEventFinished) {
                result.code = code;
                break;
            }
        }
    }
    CloseAndWaitUntilSeen(link, radio);
    result.sent = link.Sent();
    result.allEqual = AllAreasEqual(radio);
    if (trace) {
        result.trace = trace->Text();
        trace->Clear();
    }
    return result;
}

// Every area as the images, those of the mask with an older version text;
// unpaced, with no flash time.
sim::RadioConfig CampaignRunner::RadioFor(int pendingMask) const {
    sim::RadioConfig config;
    config.portsFolder = settings.portsFolder;
    config.port = settings.port;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    for (int area = 1; area <= kAreaCount; ++area) {
        if (pendingMask >> (area - 1) & 1)
            config.versionTexts[static_cast<size_t>(area - 1)] = kOlderVersions[area - 1];
    }
    config.paced = false;
    config.blockWriteMs = 0;
    config.restartDelayMs = kRestartDelayMs;
    config.restartDownMs = kRestartDownMs;
    return config;
}

Outcome CampaignRunner::Run(const FaultPoint& point) {
    sim::RadioConfig config = RadioFor(point.pendingMask);
    ApplyStartFaults(point, config.faults);

    Outcome outcome;
    const auto begin = Clock::now();
    RunTrace trace;
    sim::VirtualRadio radio(config);
    radio.SetEventSink([&trace](const std::string& line) { trace.Note("radio: " + line); });
    if (!radio.Start()) {
        outcome.first.code = outcome.second.code = kRadioAway;
        return outcome;
    }
    RecordFolder record;
    outcome.first = Drive(radio, &point, nullptr, record.Path(), &trace);
    radio.SetFaults(sim::RadioFaults{});
    // A user retries after reading the failure screen: by then a radio that
    // was restarting or had vanished is back.
    if (point.area == 1 || point.area == kFirstDspArea || point.kind == FaultKind::kVanish)
        std::this_thread::sleep_for(kSettleTime);
    outcome.second = Drive(radio, nullptr, nullptr, record.Path(), &trace);
    radio.Stop();
    outcome.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return outcome;
}

bool CampaignRunner::Calibrate(AreaShapes& shapes, std::string& why, int areaMask) {
    for (int area = 1; area <= kAreaCount; ++area) {
        if ((areaMask >> (area - 1) & 1) == 0) continue;
        sim::VirtualRadio radio(RadioFor(1 << (area - 1)));
        if (!radio.Start()) {
            why = "radio: " + radio.LastError();
            return false;
        }
        Measure measure;
        const RunResult run = Drive(radio, nullptr, &measure);
        const sim::RadioReport report = radio.Report();
        radio.Stop();
        if (run.code != kEventFinished || !run.allEqual) {
            why = "a clean write of area " + std::to_string(area) + " ended with " +
                  std::to_string(run.code);
            return false;
        }
        AreaShape& shape = shapes[static_cast<size_t>(area - 1)];
        shape.compareFrames = report.compareFrames;
        // The sim counts the sum and end frames as frames, not as write frames.
        shape.writeFrames = report.writeFrames;
        shape.writingBytes = measure.writingBytes;
    }
    return true;
}

}  // namespace campaign
