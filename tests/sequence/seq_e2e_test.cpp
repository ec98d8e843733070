// The sequence against the virtual radio on one simulated time: the radio's
// own protocol and flash, the line at 38400 baud, its answer delays and
// restarts, and the sequence's time-outs all on the same clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "sequence/WriteTimeEstimate.h"
#include "tests/sequence/SimDriver.h"

namespace {

using zqtest::SimRun;

constexpr int kComPort = 11;

sim::RadioConfig OnPort(sim::RadioConfig config) {
    config.port = kComPort;
    return config;
}

sim::RadioConfig WithImages(std::array<std::string, 5> texts = {}) {
    sim::RadioConfig c = OnPort({});
    c.flash = sim::AllAreas(sim::FlashPreset::kImages);
    c.versionTexts = std::move(texts);
    return c;
}

// Steps on until the idle state; the port must be closed by then.
void ExpectBackToIdle(SimRun& run) {
    for (int i = 0; i < 50 && run.seq->State() != kStIdle; ++i) {
        run.seq->Step();
        if (!run.world->AfterStep(*run.seq)) break;
    }
    EXPECT_EQ(run.seq->State(), kStIdle);
}

}  // namespace

TEST(SeqSim, BlankRadioGetsTheFullPlan) {
    SimRun run(OnPort({}));
    ASSERT_TRUE(run.started) << run.why;
    run.seq->SetPortNumber(run.world->Port());
    run.seq->Start();
    EXPECT_EQ(zqtest::StepUntilCode(run, 10000), kEventUpdatePlan);
    WriteTimeEstimate estimate(BuiltInImageRecord);
    int64_t allMs = 0;
    for (int area = 1; area <= 5; ++area) allMs += estimate.AreaMs(area);
    EXPECT_EQ(run.seq->TotalWriteSeconds(), (allMs + 999) / 1000);
    EXPECT_EQ(run.seq->State(), kStAwaitStart);
}

TEST(SeqSim, RadioEqualToTheImagesEndsWithNothingWritten) {
    SimRun run(WithImages());
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(zqtest::RunAsWindow(run), (std::vector<int>{25}));
    EXPECT_EQ(run.seq->CurrentArea(), 0);
    EXPECT_TRUE(run.world->Report().finalByteSeen);
    EXPECT_TRUE(run.world->Report().areasWritten.empty());
}

TEST(SeqSim, FullUpdateOfABlankRadio) {
    sim::RadioConfig config = OnPort({});
    config.restartPort = kComPort + 1;  // the radio comes back on another port
    SimRun run(config);
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(zqtest::RunAsWindow(run), (std::vector<int>{22, 17, 24, 18, 19, 20, 24, 21, 25}));
    for (int area = 1; area <= 5; ++area) EXPECT_TRUE(run.world->AreaEqualsImages(area)) << area;
    const sim::RadioReport report = run.world->Report();
    EXPECT_EQ(report.areasWritten, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(report.sumsWrong, 0);
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    EXPECT_FALSE(run.seq->IsWriting());
}

// The plan's time against the time the writing takes on the paced line, from
// the user's Yes to the last byte: a blank radio (every system range
// rewritten, two restarts) and the sub CPU alone (its system range compared).
TEST(SeqSim, ThePlansTimeIsWithinFivePercentOfTheWritingAtTheLinesPace) {
    const struct {
        const char* name;
        sim::RadioConfig config;
        std::vector<int> areas;
    } cases[] = {
        {"whole update", OnPort({}), {1, 2, 3, 4, 5}},
        {"sub CPU", WithImages({"", "", "1.20-E01", "", ""}), {3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimRun run(c.config);
        ASSERT_TRUE(run.started) << run.why;
        run.seq->SetPortNumber(run.world->Port());
        run.seq->Start();
        ASSERT_EQ(zqtest::StepUntilCode(run, 10000), kEventUpdatePlan);
        WriteTimeEstimate estimate(BuiltInImageRecord);
        int64_t estimatedMs = 0;
        for (int area : c.areas) estimatedMs += estimate.AreaMs(area);
        EXPECT_EQ(run.seq->TotalWriteSeconds(), (estimatedMs + 999) / 1000);

        const uint32_t yes = run.world->Clock().Now();
        ASSERT_EQ(zqtest::RunAsWindow(run).back(), kEventFinished);
        const double measuredMs = run.world->Clock().Now() - yes;
        EXPECT_NEAR(static_cast<double>(estimatedMs), measuredMs, measuredMs * 0.05);
        std::printf("%s: estimated %.1f s, measured %.1f s\n", c.name,
                    static_cast<double>(estimatedMs) / 1000.0, measuredMs / 1000.0);
    }
}

TEST(SeqSim, OnlyTheAreasThatDifferAreWrittenAndAnEqualSystemRangeIsOnlyCompared) {
    SimRun run(WithImages({"", "", "1.20-E01", "", "0120"}));
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(zqtest::RunAsWindow(run), (std::vector<int>{22, 19, 21, 25}));
    const sim::RadioReport report = run.world->Report();
    EXPECT_EQ(report.areasWritten, (std::vector<int>{3, 5}));
    EXPECT_EQ(report.compareFrames, 64);  // area 3's system range, 16 KiB in 256-byte blocks
    EXPECT_EQ(report.compareDiffered, 0);
    EXPECT_TRUE(run.world->AreaEqualsImages(3));
    EXPECT_TRUE(run.world->AreaEqualsImages(5));
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

struct SimFault {
    const char* name;
    void (*inject)(sim::RadioFaults&);
    int code;
};

const SimFault kSimFaults[] = {
    {"select unanswered", [](sim::RadioFaults& f) { f.silentSelectArea = 3; }, kFailSelect},
    {"challenge answer off", [](sim::RadioFaults& f) { f.wrongChallengeArea = 3; }, kFailHandshake},
    {"kind refused", [](sim::RadioFaults& f) { f.refuseKindArea = 3; }, kFailRefused},
    {"version refused", [](sim::RadioFaults& f) { f.refuseVersionArea = 3; }, kFailRefused},
    {"loader length off", [](sim::RadioFaults& f) { f.wrongLoaderLengthArea = 3; }, kFailLoader},
    {"write answered 0xFA",
     [](sim::RadioFaults& f) {
         f.badAnswerArea = 3;
         f.badAnswerFrame = 70;
     },
     kFailBlockWrite},
    {"compare answered late and never",
     [](sim::RadioFaults& f) {
         f.silentArea = 3;
         f.silentAfterFrame = 10;
     },
     kFailBlockWrite},
    {"radio vanishes while writing",
     [](sim::RadioFaults& f) {
         f.vanishArea = 3;
         f.vanishAfterFrame = 80;
     },
     kFailBlockWrite},
};

TEST(SeqSim, EachInjectedFailureEndsWithItsCodeAndNoFinalByte) {
    for (const SimFault& c : kSimFaults) {
        SCOPED_TRACE(c.name);
        sim::RadioConfig config = WithImages({"", "", "1.20-E01", "", ""});
        c.inject(config.faults);
        SimRun run(config);
        ASSERT_TRUE(run.started) << run.why;
        EXPECT_EQ(zqtest::RunAsWindow(run), (std::vector<int>{22, 19, c.code}));
        EXPECT_EQ(run.seq->CurrentArea(), 3);
        EXPECT_FALSE(run.seq->IsWriting());
        ExpectBackToIdle(run);
        EXPECT_FALSE(run.world->Report().finalByteSeen);
    }
}

// A radio that leaves the line in the middle of an area is told at once, not
// after the area's write time-out (16 s for the sub CPU), while a front end
// would still show it as being written.
TEST(SeqSim, ARadioThatVanishesWhileWritingFailsAtOnce) {
    sim::RadioConfig config = WithImages({"", "", "1.20-E01", "", ""});
    config.faults.vanishArea = 3;
    config.faults.vanishAfterFrame = 80;
    config.restartDownMs = 60000;
    SimRun run(config);
    ASSERT_TRUE(run.started) << run.why;
    run.seq->SetPortNumber(run.world->Port());
    run.seq->Start();
    ASSERT_EQ(zqtest::StepUntilCode(run, 10000), kEventUpdatePlan);
    run.seq->Start();
    std::optional<uint32_t> goneAt;
    int code = 0;
    for (int steps = 0; steps < 1000000 && code == 0; ++steps) {
        code = run.seq->Step();
        if (code == kEventArea3Begins) {
            run.seq->ClearError();
            code = 0;
        }
        if (!goneAt && run.world->Report().vanishes > 0) goneAt = run.world->Clock().Now();
        if (code == 0 && !run.world->AfterStep(*run.seq)) break;
    }
    EXPECT_EQ(code, kFailBlockWrite);
    ASSERT_TRUE(goneAt);
    EXPECT_LT(run.world->Clock().Now() - *goneAt, 100u);
}

// A USB serial adapter with its timer at 16 ms, its default, holds every
// answer up to 16 ms: no time-out of a CPU area's or a DSP area's exchanges
// may take that for a radio that does not answer.
TEST(SeqSim, NoTimeOutTripsBehindAnAdapterWithASixteenMsTimer) {
    sim::RadioConfig config = WithImages({"", "", "1.20-E01", "", "0120"});
    config.latencyTimerMs = 16;
    SimRun run(config);
    ASSERT_TRUE(run.started) << run.why;
    EXPECT_EQ(zqtest::RunAsWindow(run), (std::vector<int>{22, 19, 21, 25}));
    const sim::RadioReport report = run.world->Report();
    EXPECT_EQ(report.areasWritten, (std::vector<int>{3, 5}));
    EXPECT_TRUE(run.world->AreaEqualsImages(3));
    EXPECT_TRUE(run.world->AreaEqualsImages(5));
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}
