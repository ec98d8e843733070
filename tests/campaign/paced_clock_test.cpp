// The campaign's clock: fast only while the radio owes nothing, and blind to
// the stretches in which the runner itself did not run.
#include <gtest/gtest.h>

#include <chrono>

#include "bench/campaign/PacedClock.h"

namespace {

using campaign::PacedClock;
using std::chrono::microseconds;

class PacedClockTest : public ::testing::Test {
  protected:
    PacedClock::RealClock::time_point real{};
    PacedClock clock{10, [this] { return real; }};
    void Pass(int64_t us) { real += microseconds(us); }
};

TEST_F(PacedClockTest, RunsFastOnlyWhileTheRadioOwesNothing) {
    struct Step {
        bool owes;
        int64_t realUs;
        uint32_t tickAfter;
    };
    const Step steps[] = {
        {false, 1000, 10},  // ten times fast
        {true, 1000, 11},   // the real pace while the radio has bytes to take in
        {true, 1500, 12},   // sub-millisecond rests are kept, not dropped
        {false, 500, 17},
    };
    for (const Step& s : steps) {
        clock.SetRadioOwes(s.owes);
        Pass(s.realUs);
        EXPECT_EQ(clock.Now(), s.tickAfter) << "owes " << s.owes << ", " << s.realUs << " us";
    }
}

TEST_F(PacedClockTest, AStretchTheRunnerSleptThroughCountsAsOneShortStep) {
    Pass(400'000);
    EXPECT_EQ(clock.Now(), 10 * PacedClock::kLongestStepUs / 1000);
    clock.SetRadioOwes(true);
    Pass(400'000);
    EXPECT_EQ(clock.Now(), 11 * PacedClock::kLongestStepUs / 1000);
}

TEST_F(PacedClockTest, TheOwingPaceAppliesOnlyFromWhenItIsSet) {
    Pass(1000);
    clock.SetRadioOwes(true);  // the millisecond before still counts ten times
    EXPECT_EQ(clock.Now(), 10u);
}

}  // namespace
