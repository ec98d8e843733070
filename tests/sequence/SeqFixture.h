#pragma once
// Fixture for the sequence's unit tests: a sequence on a manual clock and a
// scripted link, stepped as a driver loop steps it: an input drain, which
// only time ends, is slept through at once.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/TickClock.h"
#include "sequence/clsMainSeq.h"
#include "tests/sequence/FakeLink.h"

// The identification block laid out by area: texts of areas 1, 3, 2, 5, 4 at
// offsets 0, 8, 16, 24, 28.
inline std::string IdentBlock(const std::string& a1, const std::string& a2, const std::string& a3,
                              const std::string& a4, const std::string& a5) {
    std::string block = a1 + a3 + a2 + a5 + a4;
    return block;
}

// The versions the synthetic built-in images carry.
// The plan's seconds for writing the areas named by their digits ("25": areas
// 2 and 5) with the built-in images.
inline int EstimatedSeconds(const std::string& areas) {
    WriteTimeEstimate estimate(BuiltInImageRecord);
    int64_t ms = 0;
    for (char digit : areas) ms += estimate.AreaMs(digit - '0');
    return static_cast<int>((ms + 999) / 1000);
}

constexpr const char* kSame1 = "1.30-E01";
constexpr const char* kSame2 = "1.30-001";
constexpr const char* kSame3 = "1.30-E01";
constexpr const char* kSame4 = "01300001";
constexpr const char* kSame5 = "0130";
constexpr const char* kBlank1 = "X.XX-EXX";
constexpr const char* kBlank2 = "X.XX-XXX";
constexpr const char* kBlank3 = "X.XX-XXX";
constexpr const char* kBlank4 = "        ";
constexpr const char* kBlank5 = "    ";
// Older and newer texts of the same shape.
constexpr const char* kOld1 = "1.20-E01";
constexpr const char* kOld2 = "1.20-001";
constexpr const char* kOld3 = "1.20-E01";
constexpr const char* kOld4 = "01200001";
constexpr const char* kOld5 = "0120";
constexpr const char* kNew2 = "1.40-001";
constexpr const char* kNew4 = "01400001";

class SeqTest : public ::testing::Test {
  protected:
    SeqTest() { seq = std::make_unique<clsMainSeq>(clock, &link); }

    // One step; an input drain that began in it is counted and, unless
    // `drainsTakeTime`, slept through, as a loop that waits on the sequence's
    // deadline would.
    int Step() {
        const int code = seq->Step();
        if (DrainBegan()) {
            ++drains;
            if (!drainsTakeTime) seqClock->Advance(kDrainMs);
        }
        return code;
    }

    // The drain's pause has just begun: nothing but its time moves the
    // sequence, in a state that drains.
    bool DrainBegan() {
        const int s = seq->State();
        const bool draining = s == kStComOpen || s == kStComOpenRetry || s == kStLinesOn ||
                              s == kStSelectSetup || s == kStWriteSetup;
        return draining && seq->InputWanted() == 0 &&
               seq->NextDeadlineMs() == static_cast<int>(kDrainMs);
    }

    // Steps with the clock moving `msPerStep` before each step; returns the
    // first nonzero code (cleared unless `keepCode`) or 0 after `maxSteps`.
    int StepUntilCode(int maxSteps = 100000, uint32_t msPerStep = 1) {
        for (int i = 0; i < maxSteps; ++i) {
            clock.Advance(msPerStep);
            const int code = Step();
            if (code != 0) {
                seq->ClearError();
                return code;
            }
        }
        return 0;
    }

    bool StepUntilState(int wanted, int maxSteps = 100000, uint32_t msPerStep = 1) {
        for (int i = 0; i < maxSteps && seq->State() != wanted; ++i) {
            clock.Advance(msPerStep);
            if (Step() != 0) return false;
        }
        return seq->State() == wanted;
    }

    // Starts a run and answers every plan and restart with Start(), as the
    // window does; returns every code up to the end or the first failure.
    // The clock's time at each code is kept in codeTimes.
    std::vector<int> RunCodes(int maxCodes = 12) {
        std::vector<int> codes;
        codeTimes.clear();
        seq->Start();
        while (static_cast<int>(codes.size()) < maxCodes) {
            const int code = StepUntilCode(2000000, 1);
            codes.push_back(code);
            codeTimes.push_back(clock.Now());
            if (code == kEventUpdatePlan || code == kEventDowngradePlan || code == kEventRestart)
                seq->Start();
            else if (code < kFirstEventCode || code == kEventFinished)
                break;
        }
        return codes;
    }

    void ToIdle() {
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Step(), 0);
        ASSERT_EQ(seq->State(), kStIdle);
    }

    // A radio that answers every poll with `block`.
    void AnswerPollsWith(const std::string& block) {
        link.respond = [this, block](const uint8_t* data, int count) {
            if (count == 1 && data[0] == 0x05 && seq->State() == kStIdentRead) link.Feed(block);
        };
    }

    static constexpr uint32_t kDrainMs = 100;

    ManualTickClock clock{1000};
    FakeLink link;
    std::unique_ptr<clsMainSeq> seq;
    int drains = 0;
    bool drainsTakeTime = false;
    ManualTickClock* seqClock = &clock;  // the sequence's, which a drain moves
    std::vector<uint32_t> codeTimes;
};
