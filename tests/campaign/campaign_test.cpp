// A fixed subset of the fault campaign against the virtual radio on simulated
// time: each fault the radio can play, once, on the sub CPU (a CPU area) or
// the IF DSP (a DSP area), and each followed by a second run without fault on
// the flash the first left. Every first run ends with its code; no run claims
// completion while an area differs; every second run leaves the radio whole.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/campaign/CampaignRunner.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

constexpr int kCpuArea = 3;
constexpr int kDspArea = 5;

// Rows of the table by the start of their name, in groups by what they strike.
struct Group {
    int calibrated;  // the areas whose frame counts the group's rows need
    std::vector<const char*> rows;
    int points;
};

const Group kRunAndHandshake = {
    0,
    {
        "run: ",  // the first poll, the final byte, the identification block
        "area 3: select byte unanswered",
        "area 3: challenge answered wrong",
        "area 3: firmware kind refused",
        "area 3: version text refused",
        "area 3: loader length repeated wrong",
    },
    11};
const Group kEchoes = {0,
                       {
                           "area 3: echo of the select byte corrupted",
                           "area 3: echo of the identity text lost",
                           "area 3: echo of the synchronising byte lost",
                           "area 3: echo of the challenge corrupted",
                           "area 3: echo of the firmware kind corrupted",
                           "area 3: echo of the version text corrupted",
                           "area 3: echo of the loader length corrupted",
                           "area 3: echo of the loader lost",
                           "area 3: echo of the first compare frame corrupted",
                           "area 3: echo of the first write frame lost",
                           "area 3: echo of the sum frame corrupted",
                           "area 3: echo of the end frame corrupted",
                       },
                       12};
const Group kCpuFrames = {1 << (kCpuArea - 1),
                          {
                              "area 3: first compare frame answered 0xFA",
                              "area 3: a middle write frame answered 0xFA",
                              "area 3: sum frame answered 0x00",
                              "area 3: silent from the first write frame",
                              "area 3: silent from the end frame",
                              "area 3: vanishes at the middle write frame",
                              "area 3: vanishes at the end frame",
                          },
                          7};
const Group kDspFrames = {1 << (kDspArea - 1),
                          {
                              "area 5: echo of the sum frame lost",
                              "area 5: last block answered 0xFA",
                              "area 5: silent from the sum frame",
                          },
                          3};

bool IsChosen(const Group& group, const campaign::FaultPoint& p) {
    return std::any_of(group.rows.begin(), group.rows.end(),
                       [&](const char* start) { return p.name.rfind(start, 0) == 0; });
}

class Campaign : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state.isValid());
        variables.Set("XDG_STATE_HOME", state.path().toStdString());
        // The record is also kept under HOME: the faults' unfinished areas stay in the test's
        // folder.
        variables.Set("HOME", state.path().toStdString());
        campaign::RunnerSettings settings;
        settings.simulated = true;
        settings.port = 43;
        runner = std::make_unique<campaign::CampaignRunner>(settings);
    }
    // Each fault of the group once: its code, no false completion, and a
    // second run that repairs.
    void RunGroup(const Group& group) {
        campaign::AreaShapes shapes;
        std::string why;
        ASSERT_TRUE(runner->Calibrate(shapes, why, group.calibrated)) << why;
        int run = 0;
        for (const campaign::FaultPoint& point : campaign::FaultTable(shapes)) {
            if (!IsChosen(group, point)) continue;
            SCOPED_TRACE(point.name);
            ++run;
            const campaign::Outcome outcome = runner->Run(point);
            EXPECT_FALSE(outcome.WrongCode(point)) << "code " << outcome.first.code << "\n"
                                                   << outcome.first.trace;
            EXPECT_FALSE(outcome.FalseCompletion());
            EXPECT_EQ(outcome.second.code, kEventFinished) << outcome.second.trace;
            EXPECT_TRUE(outcome.second.allEqual);
        }
        EXPECT_EQ(run, group.points);
    }

    ScopedEnvironment variables;
    QTemporaryDir state;
    std::unique_ptr<campaign::CampaignRunner> runner;
};

TEST_F(Campaign, EachRunAndHandshakeFaultEndsWithItsCodeAndTheNextRunRepairs) {
    RunGroup(kRunAndHandshake);
}

TEST_F(Campaign, EachEchoFaultEndsWithItsCodeAndTheNextRunRepairs) {
    RunGroup(kEchoes);
}

TEST_F(Campaign, EachCpuFrameFaultEndsWithItsCodeAndTheNextRunRepairs) {
    RunGroup(kCpuFrames);
}

TEST_F(Campaign, EachDspFaultEndsWithItsCodeAndTheNextRunRepairs) {
    RunGroup(kDspFrames);
}

// On simulated time a point is the same run each time: the same code, the
// same bytes, and the same last states and radio events at the same instants.
TEST_F(Campaign, APointRunsTheSameEachTime) {
    campaign::AreaShapes shapes;
    std::string why;
    ASSERT_TRUE(runner->Calibrate(shapes, why, 1 << (kCpuArea - 1))) << why;
    const Group sample = {0,
                          {"area 3: echo of the loader lost", "area 3: vanishes at the middle",
                           "area 3: silent from the sum frame"},
                          3};
    int compared = 0;
    for (const campaign::FaultPoint& point : campaign::FaultTable(shapes)) {
        if (!IsChosen(sample, point)) continue;
        SCOPED_TRACE(point.name);
        ++compared;
        const campaign::Outcome once = runner->Run(point);
        const campaign::Outcome again = runner->Run(point);
        EXPECT_EQ(once.first.code, again.first.code);
        EXPECT_EQ(once.first.sent, again.first.sent);
        EXPECT_EQ(once.first.sentDigest, again.first.sentDigest);
        EXPECT_EQ(once.first.trace, again.first.trace);
        EXPECT_EQ(once.second.sentDigest, again.second.sentDigest);
        EXPECT_EQ(once.second.trace, again.second.trace);
        EXPECT_FALSE(once.first.trace.empty());
    }
    EXPECT_EQ(compared, sample.points);
}

}  // namespace
