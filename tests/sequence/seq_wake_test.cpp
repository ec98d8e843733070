// When the sequence says it next has work: the deadline of each waiting
// state, the input that moves it, and the input drains that no longer hold
// the caller while their 100 ms pass.
#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"

namespace {
const std::array<std::string, 5> kOnly3 = {kSame1, kSame2, kOld3, kSame4, kSame5};
const std::array<std::string, 5> kOnly1 = {kOld1, kSame2, kSame3, kSame4, kSame5};

// A manual clock whose milliseconds are real ones, so that wake plans keep them.
class RealScaleClock : public ManualTickClock {
  public:
    using ManualTickClock::ManualTickClock;
    int64_t RealUs(uint32_t ms) const override { return int64_t{ms} * 1000; }
};

struct Snapshot {
    int state;
    size_t sent;
    unsigned input;
    int drains;
    bool operator==(const Snapshot&) const = default;
};
}  // namespace

class SeqWakeTest : public SeqTest {
  protected:
    SeqWakeTest() {
        // Drains take their 100 ms on the clock, like every other wait here.
        drainsTakeTime = true;
    }

    ScriptedRadio& Radio(const std::array<std::string, 5>& texts) {
        ToIdle();
        radio = std::make_unique<ScriptedRadio>(*seq, link, texts);
        return *radio;
    }

    Snapshot Now() { return {seq->State(), link.sent.size(), link.InputCount(), drains}; }

    // When the run first entered `state` after `after`, on the clock; the
    // run's path is kept by RunByDeadlines.
    uint32_t EnteredAt(int state, uint32_t after = 0) const {
        for (const auto& [entered, at] : path)
            if (entered == state && at >= after) return at;
        ADD_FAILURE() << "never in state " << state;
        return 0;
    }

    // Steps as a driver loop that trusts the getters: at once while the
    // sequence has work, else the clock jumps to the deadline. A step one
    // millisecond short of each deadline must change nothing, or the loop
    // would have slept through work. Returns every code, as RunCodes does,
    // and keeps each code's time in codeTimes. `beforeStep` runs before each
    // step, as the radio's own time would.
    std::vector<int> RunByDeadlines(int maxCodes = 12,
                                    const std::function<void()>& beforeStep = {}) {
        std::vector<int> codes;
        codeTimes.clear();
        path.clear();
        seq->Start();
        for (int i = 0; i < 200000 && static_cast<int>(codes.size()) < maxCodes; ++i) {
            if (beforeStep) beforeStep();
            const int code = Step();
            if (path.empty() || path.back().first != seq->State())
                path.push_back({seq->State(), clock.Now()});
            if (code != 0) {
                seq->ClearError();
                codes.push_back(code);
                codeTimes.push_back(clock.Now());
                if (code == kEventUpdatePlan || code == kEventRestart)
                    seq->Start();
                else if (code < kFirstEventCode || code == kEventFinished)
                    break;
            }
            const unsigned wanted = seq->InputWanted();
            if (wanted > 0 && link.InputCount() >= wanted) continue;
            const int deadline = seq->NextDeadlineMs();
            if (deadline == 0) continue;
            if (deadline == clsMainSeq::kNoDeadline) {
                ADD_FAILURE() << "no deadline in state " << seq->State();
                break;
            }
            const Snapshot before = Now();
            clock.Advance(static_cast<uint32_t>(deadline - 1));
            EXPECT_EQ(Step(), 0);
            EXPECT_TRUE(Now() == before) << "work before the deadline in state " << before.state;
            clock.Advance(1);
            ++jumps;
        }
        return codes;
    }

    std::unique_ptr<ScriptedRadio> radio;
    int jumps = 0;
    std::vector<std::pair<int, uint32_t>> path;  // each state entered, and when
};

TEST_F(SeqWakeTest, WaitsOnTheUserOrTheRadiosRestartHaveNoDeadline) {
    ToIdle();
    EXPECT_EQ(seq->NextDeadlineMs(), clsMainSeq::kNoDeadline);
    const WakePlan idle = seq->NextWake();
    EXPECT_EQ(idle.timeoutUs, WakePlan::kNever);
    EXPECT_EQ(idle.inputHandle, -1);

    Radio(kOnly1);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    EXPECT_EQ(seq->State(), kStAwaitStart);
    EXPECT_EQ(seq->NextDeadlineMs(), clsMainSeq::kNoDeadline);
    seq->Start();
    std::vector<int> codes;
    for (int i = 0; i < 200000 && seq->State() != kStRestartWait; ++i) {
        clock.Advance(1);
        if (const int code = Step()) {
            codes.push_back(code);
            seq->ClearError();
        }
    }
    EXPECT_EQ(codes, (std::vector<int>{kEventArea1Begins, kEventRestart}));
    EXPECT_EQ(seq->NextDeadlineMs(), clsMainSeq::kNoDeadline);
}

// Each time-out and each pause of a run is found by its deadline alone.
TEST_F(SeqWakeTest, ALoopThatSleepsUntilTheDeadlinesWritesAnArea) {
    Radio(kOnly3);
    EXPECT_EQ(RunByDeadlines(),
              (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kEventFinished}));
    ASSERT_EQ(radio->areasEnded, std::vector<int>{3});
    EXPECT_GT(jumps, 0);
    EXPECT_EQ(drains, 9);  // two opens, two lines-on and select set-ups each, one write set-up
    // The write's pause runs 300 ms from the set-up's start, its drain
    // within; the radio's reset after the end frame takes the area's time.
    const uint32_t setup = EnteredAt(kStWriteSetup);
    EXPECT_EQ(EnteredAt(kStWriteRoute, setup) - setup, 300u);
    const uint32_t reset = EnteredAt(kStResetWait);
    EXPECT_EQ(EnteredAt(kStLinesOn, reset) - reset,
              static_cast<uint32_t>(AreaParamsOf(3).resetWaitMs));
}

namespace {
const std::array<std::string, 5> kOnly5 = {kSame1, kSame2, kSame3, kSame4, kOld5};

// Each exchange's time-out: the state whose answer is missing, the state
// whose entry started the time, how long it runs and the code it ends with.
struct Deadline {
    const char* name;
    int answering;
    int from;
    uint32_t ms;
    int code;
    const std::array<std::string, 5>& radio;
    // How the radio falls silent; none: it does not answer `answering`.
    void (*mute)(ScriptedRadio&) = nullptr;
    bool systemDiffers = false;  // area 3's system range is rewritten
};

const Deadline kDeadlines[] = {
    {"select", kStSelectArea, kStSelectArea, 5000, kFailSelect, kOnly3},
    {"identity", kStIdSend, kStIdSend, 5000, kFailSelect, kOnly3},
    {"sync", kStSyncSend, kStSyncWait, 5000, kFailHandshake, kOnly3},
    // One time for the sync, the challenge, the kind and the version.
    {"challenge", kStChallengeSend, kStSyncWait, 5000, kFailHandshake, kOnly3},
    {"kind", kStKindSend, kStSyncWait, 5000, kFailKindAnswer, kOnly3},
    {"version", kStVersionSend, kStSyncWait, 5000, kFailVersionAnswer, kOnly3},
    // One time for the whole loader, from its length on.
    {"loader length", kStLoaderLength, kStLoaderLengthHigh, 8000, kFailLoader, kOnly3},
    {"loader's end", kStLoaderDone, kStLoaderLengthHigh, 8000, kFailLoader, kOnly3},
    {"system compare", kStSystemCompare, kStSystemCompare, 16000, kFailBlockWrite, kOnly3},
    {"system block", kStSystemWrite, kStSystemWrite, 16000, kFailBlockWrite, kOnly3, nullptr, true},
    {"application block", kStApplicationWrite, kStApplicationWrite, 16000, kFailBlockWrite, kOnly3},
    {"sum", kStSumWrite, kStSumWrite, 16000, kFailBlockWrite, kOnly3},
    // A DSP has no loader: its "loader done" comes after its version text.
    {"DSP loader's end", 0, kStLoaderDone, 8000, kFailLoader, kOnly5,
     [](ScriptedRadio& r) { r.loaderDoneAnswer = -1; }},
    {"DSP block", kStApplicationWrite, kStApplicationWrite, 8000, kFailBlockWrite, kOnly5},
    // The DSP's verdict on its sum comes after its last block.
    {"DSP verdict", 0, kStSumWrite, 15000, kFailBlockWrite, kOnly5,
     [](ScriptedRadio& r) { r.finalAnswer = -1; }},
};
}  // namespace

TEST_F(SeqWakeTest, EachSilentExchangeTimesOutAtItsDeadline) {
    for (const Deadline& c : kDeadlines) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        drainsTakeTime = true;
        link.input.clear();
        ScriptedRadio& r = Radio(c.radio);
        if (c.systemDiffers) r.differingCompares.insert(AreaParamsOf(3).systemStart);
        if (c.mute)
            c.mute(r);
        else
            r.silentState = c.answering;
        const int begins = c.radio == kOnly5 ? kEventArea5Begins : kEventArea3Begins;
        ASSERT_EQ(RunByDeadlines(), (std::vector<int>{kEventUpdatePlan, begins, c.code}));
        EXPECT_EQ(codeTimes.back() - EnteredAt(c.from, codeTimes[1]), c.ms);
    }
}

// An answer that is in when the time-out comes is taken: the run goes on.
TEST_F(SeqWakeTest, AnAnswerInAtItsDeadlineIsTaken) {
    for (const Deadline& c : kDeadlines) {
        // The loader's time runs on through its data: a length taken at the
        // last millisecond leaves no time for the loader itself.
        if (c.answering == kStLoaderLength || c.mute) continue;
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        drainsTakeTime = true;
        link.input.clear();
        ScriptedRadio& r = Radio(c.radio);
        if (c.systemDiffers) r.differingCompares.insert(AreaParamsOf(3).systemStart);
        r.holdState = c.answering;
        uint32_t dueAt = 0;
        const auto atTheDeadline = [&] {
            if (r.holdState == 0) return;
            if (dueAt == 0 && !path.empty() && path.back().first == c.from)
                dueAt = path.back().second + c.ms;
            if (dueAt != 0 && clock.Now() == dueAt && !r.held.empty()) r.ReleaseHeld();
        };
        const int begins = c.radio == kOnly5 ? kEventArea5Begins : kEventArea3Begins;
        EXPECT_EQ(RunByDeadlines(12, atTheDeadline),
                  (std::vector<int>{kEventUpdatePlan, begins, kEventFinished}));
        EXPECT_NE(dueAt, 0u);
        EXPECT_EQ(r.holdState, 0) << "the answer was never let go";
    }
}

// A byte that arrives as a drain begins is discarded with the rest: never
// taken for the select's acceptance, nor for a frame's echo.
TEST_F(SeqWakeTest, ABytePastItsTimeIsDrainedBeforeTheSelectAndTheWriting) {
    for (const int drainingState : {kStSelectSetup, kStWriteSetup}) {
        SCOPED_TRACE(clsMainSeq::StateName(drainingState));
        seq = std::make_unique<clsMainSeq>(clock, &link);
        drainsTakeTime = true;
        link.input.clear();
        ScriptedRadio& r = Radio(kOnly3);
        bool fed = false;
        const auto stray = [&] {
            if (fed || path.empty() || path.back().first != drainingState) return;
            link.Feed(std::vector<uint8_t>{0xAA});
            fed = true;
        };
        EXPECT_EQ(RunByDeadlines(12, stray),
                  (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kEventFinished}));
        EXPECT_TRUE(fed);
        EXPECT_EQ(r.selectsSeen, 1);
        EXPECT_EQ(r.areasEnded, std::vector<int>{3});
    }
}

TEST_F(SeqWakeTest, AnAnswerWaitGivesItsTimeOutAndThePortToPoll) {
    RealScaleClock real{1000};
    seq = std::make_unique<clsMainSeq>(real, &link);
    seqClock = &real;
    drainsTakeTime = false;
    link.pollHandle = 42;
    ScriptedRadio r(*seq, link, kOnly3);
    r.silentState = kStSyncSend;
    for (int i = 0; i < 3; ++i) Step();
    seq->Start();
    for (int i = 0; i < 100000 && seq->State() != kStSyncWait; ++i) {
        real.Advance(1);
        if (Step() == kEventUpdatePlan) seq->Start();
        seq->ClearError();
    }
    ASSERT_EQ(seq->State(), kStSyncWait);
    EXPECT_EQ(seq->InputWanted(), 1u);  // the sync byte's echo
    Step();
    EXPECT_EQ(seq->NextDeadlineMs(), 5000);
    real.Advance(1234);
    EXPECT_EQ(seq->NextDeadlineMs(), 5000 - 1234);
    EXPECT_EQ(seq->InputWanted(), 1u);
    const WakePlan waiting = seq->NextWake();
    EXPECT_EQ(waiting.timeoutUs, (5000 - 1234) * 1000);
    EXPECT_EQ(waiting.inputHandle, 42);

    link.Feed(std::vector<uint8_t>{0x7E});
    EXPECT_EQ(seq->NextWake().timeoutUs, 0);  // a byte waits: step at once
}

// A link that cannot be polled is looked at every millisecond while an answer
// is awaited, however long nothing comes.
TEST_F(SeqWakeTest, ALinkThatCannotBePolledIsLookedAtEveryMillisecond) {
    RealScaleClock real{1000};
    seq = std::make_unique<clsMainSeq>(real, &link);
    seqClock = &real;
    drainsTakeTime = false;
    ScriptedRadio r(*seq, link, kOnly3);
    r.silentState = kStSyncSend;
    for (int i = 0; i < 3; ++i) Step();
    seq->Start();
    for (int i = 0; i < 100000 && seq->State() != kStSyncWait; ++i) {
        real.Advance(1);
        if (Step() == kEventUpdatePlan) seq->Start();
        seq->ClearError();
    }
    ASSERT_EQ(seq->State(), kStSyncWait);
    Step();  // the sync byte's echo
    ASSERT_EQ(seq->InputWanted(), 1u);
    for (int look = 0; look < 8; ++look) {
        SCOPED_TRACE(look);
        const WakePlan plan = seq->NextWake();
        EXPECT_EQ(plan.inputHandle, -1);
        EXPECT_EQ(plan.timeoutUs, 1000);
    }
}

// While an echo is owed the loop sleeps until the exchange's time-out, never
// spins; once that time is out the run ends with the state's code, or, for
// the final byte that a radio may leave unechoed, completes.
TEST_F(SeqWakeTest, WhileAnEchoIsOwedTheLoopSleepsUntilTheTimeOut) {
    const struct {
        const char* name;
        int lostEcho;
        int code;
    } cases[] = {
        {"a loader batch", kStLoaderData, kFailLoader},
        {"the final byte", kStExitSend, kEventFinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        drainsTakeTime = true;
        link.input.clear();
        Radio(kOnly3).lostEchoState = c.lostEcho;
        EXPECT_EQ(RunByDeadlines(),
                  (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, c.code}));
    }
}

// Bytes already waiting but too few wake a poll at once: the plan sleeps for
// the rest at the line's pace instead, and a little longer each time nothing
// new came.
TEST_F(SeqWakeTest, TooFewEchoBytesSleepForTheRestAtTheLinesPace) {
    RealScaleClock real{1000};
    seq = std::make_unique<clsMainSeq>(real, &link);
    seqClock = &real;
    drainsTakeTime = false;
    link.pollHandle = 42;
    link.echo = false;
    ToIdle();
    seq->Start();
    for (int i = 0; i < 100 && link.sent.empty(); ++i) Step();
    ASSERT_EQ(seq->State(), kStIdentRead);
    ASSERT_EQ(link.sent, std::vector<uint8_t>{0x05});
    EXPECT_EQ(seq->InputWanted(), 1u);  // its echo
    EXPECT_EQ(seq->NextWake().inputHandle, 42);

    link.Feed(std::vector<uint8_t>{0x05});
    Step();
    link.Feed(std::string(10, 'x'));  // 10 of the 36 bytes of the block
    EXPECT_EQ(seq->InputWanted(), 36u);
    const WakePlan first = seq->NextWake();
    EXPECT_EQ(first.inputHandle, -1);
    EXPECT_EQ(first.timeoutUs, 26 * 261);
    EXPECT_EQ(seq->NextWake().timeoutUs, 261) << "nothing new came: one byte's time";
    link.Feed(std::string(25, 'x'));
    EXPECT_EQ(seq->NextWake().timeoutUs, 261);
    for (const int64_t stalled : {261, 522, 1044, 2088, 4176, 8352, 8352})
        EXPECT_EQ(seq->NextWake().timeoutUs, stalled);
    link.Feed(std::string(1, 'x'));
    EXPECT_EQ(seq->NextWake().timeoutUs, 0);
}

// A frame's echo is read as it comes, so that the port is empty when the
// answer after it arrives: its first bytes are polled for, all but the last
// of the rest slept through at the line's pace, the last polled for again.
// The echo is still judged whole.
class SeqEchoPiecesTest : public SeqWakeTest {
  protected:
    // Steps area 3 to its first application frame, whose answer never comes,
    // and takes that frame's echo back from the link.
    std::deque<uint8_t> FirstFrameEcho(int corruptAt) {
        seq = std::make_unique<clsMainSeq>(real, &link);
        seqClock = &real;
        drainsTakeTime = false;
        link.pollHandle = 42;
        ScriptedRadio& r = Radio(kOnly3);
        r.silentState = kStApplicationWrite;
        seq->Start();
        for (int i = 0;
             i < 200000 && !(r.sendLog.size() > 0 && r.sendLog.back().first == kStApplicationWrite);
             ++i) {
            real.Advance(1);
            const int code = Step();
            if (code == kEventUpdatePlan) seq->Start();
            seq->ClearError();
        }
        std::deque<uint8_t> echo;
        echo.swap(link.input);
        if (corruptAt >= 0) echo[static_cast<size_t>(corruptAt)] ^= 0x01;
        return echo;
    }

    void FeedFront(std::deque<uint8_t>& echo, size_t n) {
        link.Feed(std::vector<uint8_t>(echo.begin(), echo.begin() + static_cast<long>(n)));
        echo.erase(echo.begin(), echo.begin() + static_cast<long>(n));
    }

    RealScaleClock real{1000};
};

TEST_F(SeqEchoPiecesTest, AreReadAsTheyComeWithANapForAllButTheLastAndAPollForIt) {
    std::deque<uint8_t> echo = FirstFrameEcho(-1);
    ASSERT_EQ(seq->State(), kStApplicationWrite);
    const unsigned length = static_cast<unsigned>(echo.size());
    ASSERT_GT(length, 100u);
    EXPECT_EQ(seq->InputWanted(), length);
    EXPECT_EQ(seq->NextWake().inputHandle, 42);

    // A line's first byte wakes the poll.
    FeedFront(echo, 1);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(link.InputCount(), 0u);  // taken, though the echo is not whole
    const WakePlan rest = seq->NextWake();
    EXPECT_EQ(rest.inputHandle, -1);
    EXPECT_EQ(rest.timeoutUs, (length - 2) * 260);

    FeedFront(echo, length - 4);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->InputWanted(), 3u);
    EXPECT_EQ(seq->NextWake().timeoutUs, 2 * 260);

    FeedFront(echo, 1);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->InputWanted(), 2u);
    EXPECT_EQ(seq->NextWake().inputHandle, -1);
    EXPECT_EQ(seq->NextWake().timeoutUs, 260);

    FeedFront(echo, 1);
    EXPECT_EQ(Step(), 0);
    const WakePlan last = seq->NextWake();
    EXPECT_EQ(last.inputHandle, 42);
    EXPECT_GT(last.timeoutUs, 1000 * 1000);  // the frame's time-out

    // The whole echo is in: the radio's answer is waited for on the port.
    const size_t sends = link.sends.size();
    FeedFront(echo, 1);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->InputWanted(), 1u);
    const WakePlan answer = seq->NextWake();
    EXPECT_EQ(answer.inputHandle, 42);
    EXPECT_GT(answer.timeoutUs, 1000 * 1000);
    // Its answer: the next frame goes.
    link.Feed(std::vector<uint8_t>{0xFB});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(link.sends.size(), sends + 1);
    EXPECT_EQ(seq->State(), kStApplicationWrite);
}

// Behind a USB serial adapter the echo comes in packets of 62 bytes and a
// rest when the adapter's timer runs out: each is waited for on the port, as
// the line's pace says nothing of when the next comes.
TEST_F(SeqEchoPiecesTest, PacketsOfAnAdapterAreWaitedForOnThePort) {
    std::deque<uint8_t> echo = FirstFrameEcho(-1);
    ASSERT_EQ(seq->State(), kStApplicationWrite);
    ASSERT_GT(echo.size(), 2 * 62u);
    EXPECT_EQ(seq->NextWake().inputHandle, 42);
    for (int packet = 0; packet < 2; ++packet) {
        FeedFront(echo, 62);
        EXPECT_EQ(Step(), 0);
        const WakePlan next = seq->NextWake();
        EXPECT_EQ(next.inputHandle, 42) << packet;
        EXPECT_GT(next.timeoutUs, 1000 * 1000) << "the frame's time-out, not a nap";
    }
    // One byte after a wait on the port is a line's pace again.
    FeedFront(echo, 1);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->NextWake().inputHandle, -1) << "one byte after a poll: a line, napped for";
    FeedFront(echo, echo.size());
    link.Feed(std::vector<uint8_t>{0xFB});
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(seq->State(), kStApplicationWrite);
}

// The radio went away with half a frame's echo back: the run times out, and
// nothing of that half is left to spoil the echoes of the next run.
TEST_F(SeqEchoPiecesTest, HalfAnEchoAtTheTimeOutLeavesNothingForTheNextRun) {
    std::deque<uint8_t> echo = FirstFrameEcho(-1);
    ASSERT_EQ(seq->State(), kStApplicationWrite);
    FeedFront(echo, 10);
    EXPECT_EQ(Step(), 0);
    int code = 0;
    for (int i = 0; i < 100000 && code == 0; ++i) {
        real.Advance(1);
        code = Step();
    }
    ASSERT_EQ(code, kFailBlockWrite);
    seq->ClearError();
    radio->silentState = 0;
    link.input.clear();
    std::vector<int> codes;
    seq->Start();
    for (int i = 0; i < 2000000 && codes.size() < 3; ++i) {
        real.Advance(1);
        if (const int next = Step()) {
            codes.push_back(next);
            seq->ClearError();
            if (next == kEventUpdatePlan) seq->Start();
            if (next < kFirstEventCode || next == kEventFinished) break;
        }
    }
    EXPECT_EQ(codes, (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kEventFinished}));
}

TEST_F(SeqEchoPiecesTest, AWrongByteFailsOnceTheWholeEchoIsIn) {
    std::deque<uint8_t> echo = FirstFrameEcho(5);
    ASSERT_EQ(seq->State(), kStApplicationWrite);
    FeedFront(echo, echo.size() - 1);
    EXPECT_EQ(Step(), 0);
    FeedFront(echo, 1);
    EXPECT_EQ(Step(), kFailBlockWrite);
    // Nothing of that echo is left over for the next run.
    seq->ClearError();
    EXPECT_EQ(seq->InputWanted(), 0u);
}

TEST_F(SeqWakeTest, ADrainLeavesTheStepAndDiscardsWhatCameInWhenTheMillisecondsAreOver) {
    ToIdle();
    seq->Start();
    for (int i = 0; i < 10 && seq->State() != kStComOpen; ++i) Step();
    Step();  // opens the port; the first drain begins
    ASSERT_TRUE(link.IsOpen());
    EXPECT_EQ(seq->State(), kStComOpen);
    EXPECT_EQ(seq->NextDeadlineMs(), 100);
    EXPECT_EQ(seq->InputWanted(), 0u);  // bytes cannot end a drain early
    link.Feed("early");
    clock.Advance(99);
    Step();
    EXPECT_EQ(link.InputCount(), 5u);
    EXPECT_EQ(link.baud, 0u);
    link.Feed("late");
    clock.Advance(1);
    Step();  // first drain over: input gone, line speed, second drain begins
    EXPECT_EQ(link.InputCount(), 0u);
    EXPECT_EQ(link.baud, 38400u);
    EXPECT_EQ(seq->State(), kStComOpen);
    EXPECT_EQ(seq->NextDeadlineMs(), 100);
    // A port that floods cannot hold the step: a drain takes 64 KiB at most.
    link.Feed(std::string(70000, 'x'));
    clock.Advance(100);
    Step();
    EXPECT_EQ(seq->State(), kStLinesOn);
    EXPECT_EQ(link.InputCount(), 70000u - 65535u);
    EXPECT_EQ(drains, 2);
}
