#pragma once
// Drives a sequence against the virtual radio on simulated time, as the
// window does: one Step(), then the time straight on to the sequence's next
// work; after code 24 it waits for the radio's port to come back and calls
// Start() again. Nothing waits real time, so no verdict depends on the machine.
#include <memory>
#include <string>
#include <vector>

#include "bench/campaign/RadioWorld.h"
#include "sequence/clsMainSeq.h"

namespace zqtest {

// A radio and a sequence at its idle state, on one simulated time.
struct SimRun {
    explicit SimRun(const sim::RadioConfig& config) : world(campaign::MakeSimulatedWorld(config)) {
        started = world->Start(why);
        world->BeginRun(nullptr);
        seq = std::make_unique<clsMainSeq>(world->Clock(), &world->Link());
        for (int i = 0; i < 3; ++i) seq->Step();
    }
    std::unique_ptr<campaign::RadioWorld> world;
    std::unique_ptr<clsMainSeq> seq;
    bool started = false;
    std::string why;
};

// The main CPU's area takes over five minutes at the line's pace.
constexpr uint32_t kLongestCodeMs = 15 * 60 * 1000;

// Steps until a nonzero code (returned, then cleared); 0 when nothing will
// move the sequence again or `limitMs` of its time have passed.
inline int StepUntilCode(SimRun& run, uint32_t limitMs = kLongestCodeMs) {
    const uint32_t since = run.world->Clock().Now();
    while (run.world->Clock().Now() - since < limitMs) {
        const int code = run.seq->Step();
        if (code != 0) {
            run.seq->ClearError();
            return code;
        }
        if (!run.world->AfterStep(*run.seq)) return 0;
    }
    return 0;
}

inline bool WaitForRestart(SimRun& run, int restartsBefore, uint32_t limitMs) {
    constexpr uint32_t kLookMs = 100;
    for (uint32_t waited = 0; waited < limitMs; waited += kLookMs) {
        if (run.world->Report().restarts > restartsBefore && run.world->IsOnline()) return true;
        run.world->Pass(kLookMs, nullptr);
    }
    return false;
}

// A whole run as the window makes it; returns every code up to the end or the
// first failure.
inline std::vector<int> RunAsWindow(SimRun& run) {
    std::vector<int> codes;
    run.seq->SetPortNumber(run.world->Port());
    run.seq->Start();
    while (codes.size() < 16) {
        const int restarts = run.world->Report().restarts;
        const int code = StepUntilCode(run);
        codes.push_back(code);
        if (code == kEventRestart) {
            if (!WaitForRestart(run, restarts, 20000)) break;
            run.seq->SetPortNumber(run.world->Port());
            run.seq->Start();
        } else if (code == kEventUpdatePlan || code == kEventDowngradePlan) {
            run.seq->Start();
        } else if (code < kFirstEventCode || code == kEventFinished) {
            break;
        }
    }
    return codes;
}

}  // namespace zqtest
