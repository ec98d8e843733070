#include "bench/campaign/CampaignRunner.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "sequence/clsMainSeq.h"

namespace campaign {
namespace {

// As the front ends search after a restart: four attempts, 3000 ms apart on
// the sequence's clock.
constexpr int kSearchAttempts = 4;
constexpr uint32_t kSearchRetryMs = 3000;
// The longest wait of the sequence (the sub CPU's block answer), and a margin,
// on the sequence's clock, before a run that does not move counts as hung.
constexpr uint32_t kLongestWaitMs = 16000;
constexpr uint32_t kStallSlackMs = 4000;
constexpr int kStepsToIdle = 3;

// The radio comes back quickly, so that restarts and vanishings cost little.
constexpr int kRestartDelayMs = 100;
constexpr int kRestartDownMs = 200;
constexpr uint32_t kSettleMs = kRestartDelayMs + kRestartDownMs + 200;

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

bool AllAreasEqual(const RadioWorld& world) {
    for (int area = 1; area <= kAreaCount; ++area) {
        if (!world.AreaEqualsImages(area)) return false;
    }
    return true;
}

bool IsEchoFault(FaultKind kind) {
    return kind == FaultKind::kEchoCorrupt || kind == FaultKind::kEchoDrop;
}

// The same challenges for the same point on every run of it.
uint32_t ChallengeSeed(const FaultPoint* point) {
    return static_cast<uint32_t>(std::hash<std::string>{}(point ? point->name : std::string()));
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

// Sets an echo fault on the radio when the sequence is about to run the
// point's step, aimed at the point's byte of what it sends from there.
class EchoArming {
  public:
    explicit EchoArming(const FaultPoint* p) : point(p && IsEchoFault(p->kind) ? p : nullptr) {}
    void Before(const clsMainSeq& seq, RadioWorld& world) {
        if (point == nullptr || armed || seq.State() != point->state) return;
        if (point->area != 0 && seq.CurrentArea() != point->area) return;
        if (point->armAddress >= 0 && seq.CurrentAddress() != point->armAddress) return;
        sim::RadioFaults faults;
        ApplyStartFaults(*point, faults);
        faults.echo = point->kind == FaultKind::kEchoCorrupt ? sim::EchoFault::kCorrupt
                                                             : sim::EchoFault::kDrop;
        faults.echoFromByte = world.Link().Sent() + 1 + point->offset;
        faults.echoByteCount = 1;
        world.SetFaults(faults);
        armed = true;
    }
    bool DropArmed() const { return armed && point->kind == FaultKind::kEchoDrop; }

  private:
    const FaultPoint* point;
    bool armed = false;
};

// As the front ends do after code 24: look for the radio's port in a few
// attempts, then resume on it.
bool FindAgain(clsMainSeq& seq, RadioWorld& world) {
    for (int attempt = 0; attempt < kSearchAttempts; ++attempt) {
        if (attempt > 0) world.Pass(kSearchRetryMs, &seq);
        if (world.IsOnline()) {
            seq.SetPortNumber(world.Port());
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

RunResult CampaignRunner::Drive(RadioWorld& world, const FaultPoint* point, Measure* measure,
                                const std::string& recordFolder, RunTrace* trace) {
    RunResult result;
    if (!world.WaitOnline()) {
        result.code = kRadioAway;
        result.allEqual = AllAreasEqual(world);
        return result;
    }
    world.BeginRun(trace);
    const TickClock& clock = world.Clock();
    {
        clsMainSeq seq(clock, &world.Link(), world.Record());
        std::mt19937 challenges(ChallengeSeed(point));
        seq.SetRandomSource([&challenges] { return static_cast<uint32_t>(challenges() >> 1); });
        // As a front end does: the radio by its device text, and the record
        // of unfinished areas in a folder that outlives this sequence, as it
        // outlives a process.
        seq.SetRadioIdentity(world.DeviceText());
        if (!recordFolder.empty()) seq.KeepUnfinishedRecord(recordFolder, nullptr);
        EchoArming arming(point);
        StallWatch watch(clock);
        for (int i = 0; i < kStepsToIdle; ++i) seq.Step();
        seq.SetPortNumber(world.Port());
        seq.Start();
        for (;;) {
            arming.Before(seq, world);
            world.BeforeStep(arming.DropArmed());
            const int before = seq.State();
            const int code = seq.Step();
            if (trace && seq.State() != before) {
                trace->Note("state " + std::to_string(seq.State()) + " at tick " +
                            std::to_string(clock.Now()) +
                            (code != kResultNone ? ", code " + std::to_string(code) : ""));
            }
            if (measure && seq.State() != before) {
                if (seq.State() == kStWriteSetup) measure->writingFrom = world.Link().Sent();
                if (seq.State() == kStResetWait && measure->writingFrom >= 0)
                    measure->writingBytes = world.Link().Sent() - measure->writingFrom;
            }
            if (watch.Stalled(seq)) {
                result.code = kHung;
                break;
            }
            if (code != kResultNone) {
                seq.ClearError();
                if (code == kEventUpdatePlan || code == kEventDowngradePlan) {
                    // As a user who reads the plan: the plan's connection is
                    // over before the writing opens the port again.
                    world.CloseAndWaitUntilSeen();
                    seq.Start();
                } else if (code == kEventRestart) {
                    if (!FindAgain(seq, world)) {
                        result.code = kNotFoundAfterRestart;
                        break;
                    }
                } else if (code < kFirstEventCode || code == kEventFinished) {
                    result.code = code;
                    break;
                }
            }
            if (!world.AfterStep(seq)) {
                result.code = kHung;
                break;
            }
        }
    }
    world.CloseAndWaitUntilSeen();
    result.sent = world.Link().Sent();
    result.sentDigest = world.Link().SentDigest();
    result.allEqual = AllAreasEqual(world);
    if (trace) {
        result.trace = trace->Text();
        trace->Clear();
    }
    return result;
}

// Every area as the images, those of the mask with an older version text;
// no flash time.
std::unique_ptr<RadioWorld> CampaignRunner::WorldFor(int pendingMask,
                                                     const sim::RadioFaults& faults) const {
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
    config.faults = faults;
    if (settings.simulated) return MakeSimulatedWorld(config);
    return MakePtyWorld(config, settings.pace);
}

Outcome CampaignRunner::Run(const FaultPoint& point) {
    sim::RadioFaults faults;
    ApplyStartFaults(point, faults);
    const std::unique_ptr<RadioWorld> world = WorldFor(point.pendingMask, faults);

    Outcome outcome;
    RunTrace trace(world->TraceTime());
    world->SetEventSink([&trace](const std::string& line) { trace.Note("radio: " + line); });
    std::string why;
    if (!world->Start(why)) {
        outcome.first.code = outcome.second.code = kRadioAway;
        return outcome;
    }
    const auto begin = std::chrono::steady_clock::now();
    RecordFolder record;
    outcome.first = Drive(*world, &point, nullptr, record.Path(), &trace);
    world->SetFaults(sim::RadioFaults{});
    // A user retries after reading the failure screen: by then a radio that
    // was restarting or had vanished is back.
    if (point.area == 1 || point.area == kFirstDspArea || point.kind == FaultKind::kVanish)
        world->Pass(kSettleMs, nullptr);
    outcome.second = Drive(*world, nullptr, nullptr, record.Path(), &trace);
    world->Stop();
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return outcome;
}

bool CampaignRunner::Calibrate(AreaShapes& shapes, std::string& why, int areaMask) {
    for (int area = 1; area <= kAreaCount; ++area) {
        if ((areaMask >> (area - 1) & 1) == 0) continue;
        const std::unique_ptr<RadioWorld> world = WorldFor(1 << (area - 1), sim::RadioFaults{});
        if (!world->Start(why)) return false;
        Measure measure;
        const RunResult run = Drive(*world, nullptr, &measure);
        const sim::RadioReport report = world->Report();
        world->Stop();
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
