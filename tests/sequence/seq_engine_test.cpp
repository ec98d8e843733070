// The engine and the connect states: start-up, port opening, the poll for the
// identification block, the echo check and the sticky result code.
#include <algorithm>

#include "tests/sequence/SeqFixture.h"

namespace {
const std::string kEqualBlock = IdentBlock(kSame1, kSame2, kSame3, kSame4, kSame5);
const std::string kBlankBlock = IdentBlock(kBlank1, kBlank2, kBlank3, kBlank4, kBlank5);
}  // namespace

TEST_F(SeqTest, NewSequenceReachesIdleInThreeStepsWithPortClosed) {
    EXPECT_EQ(seq->State(), kStOpening);
    EXPECT_FALSE(seq->CanStart());
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->State(), kStReset);
    EXPECT_FALSE(seq->CanStart());
    EXPECT_EQ(Step(), 0);
    EXPECT_TRUE(seq->CanStart());
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_TRUE(seq->CanStart());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(seq->Progress(), 0);
    EXPECT_EQ(link.openAttempts, 0);
}

TEST_F(SeqTest, PortOpensWithBothLinesOffAtFirstSpeedThenRaisesThemAtLineSpeed) {
    ToIdle();
    seq->SetPortNumber(7);
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    EXPECT_EQ(link.dtrAtOpen, 0);
    EXPECT_EQ(link.rtsAtOpen, 0);
    EXPECT_EQ(link.dtr, 1);
    EXPECT_EQ(link.rts, 1);
    EXPECT_EQ(link.baud, 38400u);
    const auto open = std::find(link.calls.begin(), link.calls.end(), "open 7 9600,N,8,1");
    ASSERT_NE(open, link.calls.end());
    // Lines off before the open; DTR before RTS when raising them.
    const auto dtrOn = std::find(open, link.calls.end(), "dtr 1");
    const auto rtsOn = std::find(open, link.calls.end(), "rts 1");
    EXPECT_LT(dtrOn, rtsOn);
    EXPECT_EQ(drains, 3);  // two in state 7, one in state 9
}

TEST_F(SeqTest, OpenIsRetriedOnceAfter3000MsThenFailsWithCode3) {
    ToIdle();
    link.openDefault = false;
    seq->Start();
    EXPECT_EQ(Step(), 0);  // 6
    EXPECT_EQ(Step(), 0);  // 7: first attempt
    EXPECT_EQ(seq->State(), kStComOpenRetry);
    EXPECT_EQ(link.openAttempts, 1);
    clock.Advance(2999);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(link.openAttempts, 1);
    clock.Advance(1);
    EXPECT_EQ(Step(), kFailPortOpen);
    EXPECT_EQ(link.openAttempts, 2);
    EXPECT_EQ(seq->State(), kStStandby);
    seq->ClearError();
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_EQ(link.openAttempts, 2);
}

// A node that has only just appeared may refuse an open for a moment (udev not
// done with its access, a probe holding it, the node not made yet): tried
// again every 50 ms for 2 s from the first refusal, at each of the two opens.
TEST_F(SeqTest, FreshNodeRefusalsAreRetriedForTwoSecondsAtEachOpen) {
    using Kind = platform::OpenFailureKind;
    struct Case {
        Kind kind;
        int refusals;      // before the open succeeds; -1 never
        int attempts;      // opens tried in all
        int result;        // what the steps end with
        uint32_t elapsed;  // ms from the first attempt to that end
    };
    const Case cases[] = {
        {Kind::kPermissionDenied, 10, 11, 0, 500},  // access given after 0.5 s
        {Kind::kInUse, 39, 40, 0, 1950},            // free at the last try
        {Kind::kGone, 1, 2, 0, 50},                 // node made a moment later
        {Kind::kPermissionDenied, -1, 82, kFailPortOpen, 2000 + 3000 + 2000},
        {Kind::kOther, -1, 2, kFailPortOpen, 3000},  // not a fresh node's trouble
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        link = FakeLink{};
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ToIdle();
        link.openFailure = c.kind;
        link.openDefault = c.refusals >= 0;
        link.openResults.assign(static_cast<size_t>(std::max(c.refusals, 0)), false);
        seq->Start();
        ASSERT_EQ(Step(), 0);  // 6
        const uint32_t began = clock.Now();
        uint32_t lastTry = began;
        int result = 0;
        while (result == 0 && !link.IsOpen()) {
            lastTry = clock.Now();
            result = Step();
            const int due = seq->NextDeadlineMs();
            // A refusal waits for the next try instead of spinning.
            if (result == 0 && !link.IsOpen()) {
                ASSERT_GT(due, 0);
                // A loop that looks in early tries nothing sooner.
                const int attempts = link.openAttempts;
                clock.Advance(static_cast<uint32_t>(due - 1));
                ASSERT_EQ(Step(), 0);
                ASSERT_EQ(link.openAttempts, attempts) << "tried before its time";
                clock.Advance(1);
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(link.openAttempts, c.attempts);
        EXPECT_EQ(lastTry - began, c.elapsed);
        EXPECT_EQ(seq->State(), c.result == 0 ? kStComOpen : kStStandby);
    }
}

// A fresh node's refusals at a later open (the one after the plan's
// question, or after the radio's restart) get their own two seconds of
// retries every 50 ms and another two after the 3-s wait, whatever the first
// open went through.
TEST_F(SeqTest, EachOpenGetsItsOwnRetriesForAFreshNode) {
    ToIdle();
    link.openFailure = platform::OpenFailureKind::kPermissionDenied;
    link.openResults.assign(5, false);  // refused for 250 ms, then granted
    AnswerPollsWith(kBlankBlock);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    ASSERT_EQ(Step(), 0);
    ASSERT_FALSE(link.IsOpen()) << "the port is let go while the question stands";
    clock.Advance(60000);  // the user answers a minute later
    link.openDefault = false;
    const int attempts = link.openAttempts;
    seq->Start();
    ASSERT_EQ(Step(), 0);  // 6
    const uint32_t began = clock.Now();
    int code = 0;
    while (code == 0) {
        code = Step();
        if (code == 0) clock.Advance(static_cast<uint32_t>(std::max(seq->NextDeadlineMs(), 1)));
    }
    EXPECT_EQ(code, kFailPortOpen);
    EXPECT_EQ(link.openAttempts - attempts, 82);
    EXPECT_EQ(clock.Now() - began, 2000u + 3000 + 2000);
}

TEST_F(SeqTest, PortThatOpensAtSecondAttemptGoesOnAsUsual) {
    ToIdle();
    link.openResults = {false, true};
    AnswerPollsWith(kBlankBlock);
    seq->Start();
    EXPECT_EQ(StepUntilCode(5000, 1), kEventUpdatePlan);
    EXPECT_EQ(link.openAttempts, 2);
}

TEST_F(SeqTest, PollsEvery100MsUntilTheTimeOutGivesCode5) {
    ToIdle();
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    const uint32_t start = clock.Now();
    const int code = StepUntilCode(6000, 1);
    EXPECT_EQ(code, kFailIdentBlock);
    EXPECT_NEAR(static_cast<int>(clock.Now() - start), 5000, 5);
    EXPECT_GE(link.CountSent(0x05), 49);
    EXPECT_LE(link.CountSent(0x05), 51);
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_FALSE(seq->PlanDone());
    Step();
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SeqTest, BlockInTwoPiecesIsReadWhenWholeWithNoPollMeanwhile) {
    ToIdle();
    link.respond = [this](const uint8_t*, int) {
        if (link.CountSent(0x05) == 1) link.Feed(kBlankBlock.substr(0, 20));
    };
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    for (int i = 0; i < 1000; ++i) {
        clock.Advance(1);
        ASSERT_EQ(Step(), 0);
    }
    EXPECT_EQ(link.CountSent(0x05), 1);
    EXPECT_EQ(seq->State(), kStIdentRead);
    link.Feed(kBlankBlock.substr(20));
    EXPECT_EQ(StepUntilCode(5, 1), kEventUpdatePlan);
    EXPECT_EQ(seq->TotalWriteSeconds(), EstimatedSeconds("12345"));
}

TEST_F(SeqTest, ThirtySevenBytesFailWithCode5AtOnce) {
    ToIdle();
    AnswerPollsWith(kBlankBlock + "X");
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    const uint32_t start = clock.Now();
    EXPECT_EQ(StepUntilCode(10, 1), kFailIdentBlock);
    EXPECT_LT(clock.Now() - start, 10u);
    EXPECT_EQ(seq->State(), kStIdle);
}

TEST_F(SeqTest, MissingEchoStopsThePollsAndFailsWithCode12AfterTheTimeOut) {
    ToIdle();
    link.echo = false;
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    const uint32_t start = clock.Now();
    EXPECT_EQ(StepUntilCode(6000, 1), kFailCommunication);
    EXPECT_NEAR(static_cast<int>(clock.Now() - start), 5000, 5);
    EXPECT_EQ(link.CountSent(0x05), 1);
    EXPECT_EQ(seq->State(), kStStandby);
}

// A radio that returns every poll, late, and never sends its block: the
// answer must not hang on whether the deadline finds a repeated poll's echo
// on its way. Only a radio that returned none of them has an echo missing.
TEST_F(SeqTest, LateEchoesOfThePollsStillEndWithCode5) {
    struct EchoCase {
        uint32_t delayMs;
        int code;
    };
    const EchoCase cases[] = {
        {0, kFailIdentBlock},       {60, kFailIdentBlock},
        {130, kFailIdentBlock},   // the deadline falls 60 ms into a round trip
        {4990, kFailIdentBlock},  // the second poll is out at the deadline
        {5001, kFailCommunication},
    };
    ToIdle();
    link.echo = false;
    std::vector<uint32_t> due;
    for (const EchoCase& c : cases) {
        SCOPED_TRACE(c.delayMs);
        link.respond = [&](const uint8_t*, int count) {
            for (int i = 0; i < count; ++i) due.push_back(clock.Now() + c.delayMs);
        };
        due.clear();
        seq->Start();
        ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
        const uint32_t start = clock.Now();
        int code = 0;
        for (int i = 0; i < 6000 && code == 0; ++i) {
            clock.Advance(1);
            while (!due.empty() && due.front() <= clock.Now()) {
                link.Feed(std::string(1, '\x05'));
                due.erase(due.begin());
            }
            code = Step();
        }
        seq->ClearError();
        EXPECT_EQ(code, c.code);
        EXPECT_NEAR(static_cast<int>(clock.Now() - start), 5000, 2);
        StepUntilState(kStIdle, 5);
    }
}

TEST_F(SeqTest, WrongEchoFailsAtOnceAndTheCodeStaysUntilCleared) {
    ToIdle();
    link.corruptEcho = true;
    seq->Start();
    ASSERT_TRUE(StepUntilState(kStIdentRead, 10));
    EXPECT_EQ(Step(), 0);  // the poll goes out
    EXPECT_EQ(Step(), kFailCommunication);
    EXPECT_EQ(seq->State(), kStStandby);
    // Sticky: returned again while the sequence moves on.
    EXPECT_EQ(Step(), kFailCommunication);
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_EQ(Step(), kFailCommunication);
    seq->ClearError();
    EXPECT_EQ(Step(), 0);
}

TEST_F(SeqTest, StartKeepsOrDropsThePlanByState) {
    ToIdle();
    AnswerPollsWith(IdentBlock(kSame1, kOld2, kSame3, kSame4, kSame5));
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    ASSERT_EQ(seq->State(), kStAwaitStart);
    EXPECT_TRUE(seq->CanStart());
    EXPECT_EQ(seq->TotalWriteSeconds(), EstimatedSeconds("2"));
    seq->Start();  // in state 5: the plan is kept
    EXPECT_EQ(seq->TotalWriteSeconds(), EstimatedSeconds("2"));
    EXPECT_TRUE(seq->PlanDone());
    EXPECT_FALSE(seq->CanStart());
}

TEST_F(SeqTest, AfterThePlanTheSameBlockLeadsToTheAreaPick) {
    ToIdle();
    AnswerPollsWith(IdentBlock(kSame1, kOld2, kSame3, kSame4, kSame5));
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    EXPECT_EQ(StepUntilCode(), kEventArea2Begins);
    EXPECT_EQ(seq->CurrentArea(), 2);
    EXPECT_EQ(seq->State(), kStImagePrepare);
}

TEST_F(SeqTest, ExitByteGoesOutUnechoedAndThePortIsClosed) {
    ToIdle();
    // What the radio left on the line is drained before the farewell.
    link.feedOnOpen = {0x55, 0xAA};
    link.echo = false;
    int leftAtFarewell = -1;
    link.respond = [&](const uint8_t*, int) {
        leftAtFarewell = static_cast<int>(link.InputCount());
    };
    seq->SendExitByte();
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], 0x06);
    EXPECT_EQ(link.baud, 38400u);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(leftAtFarewell, 0);
    EXPECT_EQ(Step(), 0);  // no echo is awaited
    link.feedOnOpen.clear();
    link.echo = true;
    link.respond = nullptr;

    link.openDefault = false;
    link.sent.clear();
    seq->SendExitByte();
    EXPECT_TRUE(link.sent.empty());

    // A plan declined as it is shown: the port is still open from reading it.
    link.openDefault = true;
    AnswerPollsWith(kBlankBlock);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    ASSERT_TRUE(link.IsOpen());
    link.sent.clear();
    seq->SendExitByte();
    EXPECT_EQ(link.sent, std::vector<uint8_t>{0x06});
    EXPECT_FALSE(link.IsOpen());

    // While the plan waits for the user the port is let go.
    seq = std::make_unique<clsMainSeq>(clock, &link);
    ToIdle();
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->State(), kStAwaitStart);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(seq->Progress(), 0);
}

// The names of the states, for logs and traces: the table's, and nothing for
// a number outside it.
TEST(SeqStateNames, FollowTheTableAndNameNothingOutsideIt) {
    EXPECT_STREQ(clsMainSeq::StateName(kStOpening), "Opening");
    EXPECT_STREQ(clsMainSeq::StateName(kStIdentRead), "IdentRead");
    EXPECT_STREQ(clsMainSeq::StateName(kStFinish), "Finish");
    EXPECT_EQ(kStFinish, kStateCount);
    for (const int outside : {0, -1, kStateCount + 1})
        EXPECT_STREQ(clsMainSeq::StateName(outside), "") << outside;
}
