#pragma once
// Runs one campaign point: a fresh virtual radio with the point's fault, the
// real sequence stepped as the front ends step it until the run completes or
// fails, then a second run in a fresh sequence (as in a new process) on the
// flash the first left, with no fault. The radio is on a pseudo-terminal on
// real time, or on simulated time in this process.
#include <cstdint>
#include <memory>
#include <string>

#include "bench/campaign/FaultPoint.h"
#include "bench/campaign/RadioWorld.h"
#include "bench/campaign/RunTrace.h"
#include "sequence/SeqResult.h"
#include "sim/VirtualRadio.h"

namespace campaign {

// Run results that are no code of the sequence.
constexpr int kHung = -1;                  // neither completed nor failed within its time-outs
constexpr int kNotFoundAfterRestart = -2;  // the radio's port did not come back after code 24
constexpr int kRadioAway = -3;             // the radio was not there when the run began

struct RunResult {
    int code = 0;           // 25, a failure code, or one of the above
    bool allEqual = false;  // every area equals the images when the run ended
    long sent = 0;
    uint64_t sentDigest = 0;  // of every byte sent
    std::string trace;        // the run's last states, bytes and radio events
};

struct Outcome {
    RunResult first;
    RunResult second;
    double seconds = 0;  // both runs, wall time
    bool WrongCode(const FaultPoint& p) const {
        return p.expected != kAnyCode && first.code != p.expected &&
               (p.expectedToo == kAnyCode || first.code != p.expectedToo);
    }
    bool FalseCompletion() const;
    bool Hung() const { return first.code == kHung || second.code == kHung; }
    // The second run completed and left every area equal to the images.
    bool Repaired() const;
};

constexpr int kAllAreas = (1 << kAreaCount) - 1;

struct RunnerSettings {
    // The radio on simulated time: no pseudo-terminal, no thread, no real wait.
    bool simulated = false;
    std::string portsFolder;  // on real time: private folder the radio registers its port in
    int port = 41;
    PtyPace pace;  // on real time
};

class CampaignRunner {
  public:
    explicit CampaignRunner(RunnerSettings settings);

    // Clean writes of each area of the mask alone: its frames and the bytes
    // of its writing.
    bool Calibrate(AreaShapes& shapes, std::string& why, int areaMask = kAllAreas);
    Outcome Run(const FaultPoint& point);

  private:
    struct Measure;
    // `recordFolder` "" keeps the record of unfinished areas in memory only.
    RunResult Drive(RadioWorld& world, const FaultPoint* point, Measure* measure,
                    const std::string& recordFolder = "", RunTrace* trace = nullptr);
    std::unique_ptr<RadioWorld> WorldFor(int pendingMask, const sim::RadioFaults& faults) const;

    RunnerSettings settings;
};

// The radio's faults that are set before it starts (all but the echo faults).
void ApplyStartFaults(const FaultPoint& point, sim::RadioFaults& faults);

}  // namespace campaign
