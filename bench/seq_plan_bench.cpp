// The update sequence's longest single Step() and the heap it needs: for the
// plan, and for each area's image preparation. Runs against the virtual radio
// on a pty with the real clock.
#include <QCoreApplication>
#include <array>
#include <chrono>
#include <cstdio>

#include "bench/AllocCounter.h"
#include "bench/RealTimeDriving.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct StepFigures {
    double longestMs = 0;  // an input drain spans steps, and so is in none
    int longestState = 0;
    size_t peakBytes = 0;
    // Per state: longest step and peak heap during its steps.
    std::array<double, kStateCount + 1> stateMs{};
    std::array<size_t, kStateCount + 1> statePeak{};
};

// Steps until the sequence is in `until` (or a failure), timing each step.
StepFigures StepTo(clsMainSeq& seq, int until) {
    StepFigures f;
    for (int i = 0; i < 200000 && seq.State() != until; ++i) {
        const int state = seq.State();
        bench::ResetPeak();
        const auto t0 = Clock::now();
        const int code = seq.Step();
        const double ms = Ms(Clock::now() - t0);
        f.peakBytes = std::max(f.peakBytes, bench::PeakBytes());
        f.stateMs[state] = std::max(f.stateMs[state], ms);
        f.statePeak[state] = std::max(f.statePeak[state], bench::PeakBytes());
        if (ms > f.longestMs) {
            f.longestMs = ms;
            f.longestState = state;
        }
        if (code != 0 && code < kFirstEventCode) {
            std::printf("  failed with code %d in state %d\n", code, state);
            break;
        }
        seq.ClearError();
        bench::OneTick(1000);
    }
    return f;
}

void Run(int area) {
    bench::PortsFolder ports;
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.portsFolder = ports.Path();
    config.port = 20;
    if (area > 0)
        config.versionTexts[area - 1] = area == 4   ? "01200001"
                                        : area == 5 ? "0120"
                                        : area == 2 ? "1.20-001"
                                                    : "1.20-E01";
    else
        config.flash = sim::AllAreas(sim::FlashPreset::kBlank);
    sim::VirtualRadio radio(config);
    if (!radio.Start()) {
        std::printf("radio: %s\n", radio.LastError().c_str());
        return;
    }
    {
        clsMainSeq seq;
        seq.SetPortNumber(radio.Port());
        for (int i = 0; i < 3; ++i) seq.Step();
        seq.Start();
        if (area == 0) {
            const StepFigures plan = StepTo(seq, kStAwaitStart);
            std::printf(
                "plan (blank radio, 5 areas): longest step %7.2f ms (state %d), peak heap %7.2f "
                "MiB\n",
                plan.longestMs, plan.longestState, static_cast<double>(plan.peakBytes) / 1048576.0);
        } else {
            const StepFigures plan = StepTo(seq, kStAwaitStart);
            std::printf(
                "plan with area %d older:      state 11 step %7.2f ms, peak heap %7.2f MiB\n", area,
                plan.stateMs[kStPlan], static_cast<double>(plan.statePeak[kStPlan]) / 1048576.0);
            seq.Start();
            const StepFigures prep = StepTo(seq, kStSelectSetup);
            std::printf(
                "area %d to state 14:          longest step %7.2f ms (state %d), peak heap %7.2f "
                "MiB, after %7.2f MiB\n",
                area, prep.longestMs, prep.longestState,
                static_cast<double>(prep.peakBytes) / 1048576.0,
                static_cast<double>(bench::LiveBytes()) / 1048576.0);
        }
    }
    radio.Stop();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Longest single Step() (input drains excluded) and peak heap of the step(s)\n");
    std::printf(
        "(the virtual radio lives in this process: baseline heap %.2f MiB before any run)\n",
        static_cast<double>(bench::LiveBytes()) / 1048576.0);
    // Each pass builds its own radio, folder and sequence, so no area starts from what an earlier
    // one left behind.
    for (int area = 0; area <= 5; ++area) Run(area);
    return 0;
}
