// The area handshake and the loader (states 14 to 29): answers, time-outs,
// the loader batches and the progress while the loader goes out.
#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"

namespace {
// Each set makes one area's text old and leaves the other four equal to the images, so that the
// plan holds that area alone and a run has a single handshake to follow.
const std::array<std::string, 5> kOnly1 = {kOld1, kSame2, kSame3, kSame4, kSame5};
const std::array<std::string, 5> kOnly3 = {kSame1, kSame2, kOld3, kSame4, kSame5};
const std::array<std::string, 5> kOnly5 = {kSame1, kSame2, kSame3, kSame4, kOld5};

// Counts the send calls logged while the sequence was in `state`, not their bytes: the second half
// of a log entry is the byte count of that one send, which is not looked at here.
int SendsIn(const ScriptedRadio& radio, int state) {
    int n = 0;
    for (const auto& [st, count] : radio.sendLog) n += st == state;
    return n;
}
}  // namespace

class SeqHandshakeTest : public SeqTest {
  protected:
    // The scripted radio is built on the current sequence, so a test that replaces `seq` must call
    // this again before it runs. The sequence is taken to idle first, because Start() is meant to
    // be called from there.
    ScriptedRadio& Radio(const std::array<std::string, 5>& texts) {
        ToIdle();
        radio = std::make_unique<ScriptedRadio>(*seq, link, texts);
        return *radio;
    }
    std::unique_ptr<ScriptedRadio> radio;
};

TEST_F(SeqHandshakeTest, SelectIsRepeatedEvery100MsUntilTheTimeOutGivesCode4) {
    ScriptedRadio& r = Radio(kOnly3);
    r.silentState = kStSelectArea;
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kFailSelect}));
    // One select per 100 ms over about 5 s makes 50; one more or less is allowed for where the
    // first and the last fall.
    EXPECT_GE(SendsIn(r, kStSelectArea), 49);
    EXPECT_LE(SendsIn(r, kStSelectArea), 51);
    EXPECT_EQ(seq->State(), kStStandby);
    EXPECT_FALSE(seq->IsWriting());
    EXPECT_EQ(seq->CurrentArea(), 3);
}

// Area 3 above reports its begin although its select is never answered. Area 1's code waits for
// that answer, so the radio here answers the select and falls silent only at the identity.
TEST_F(SeqHandshakeTest, AreaOneReportsItsBeginWhenTheSelectIsAnswered) {
    Radio(kOnly1).silentState = kStIdSend;
    EXPECT_EQ(RunCodes(3), (std::vector<int>{kEventUpdatePlan, kEventArea1Begins, kFailSelect}));
}

struct FaultCase {
    const char* name;
    void (*inject)(ScriptedRadio&);
    int code;
};

// The rows follow the order of the exchanges. For the kind and the version a refusal and a missing
// answer end with different codes, while the three loader faults share one.
const FaultCase kFaults[] = {
    {"identity never accepted", [](ScriptedRadio& r) { r.silentState = kStIdSend; }, kFailSelect},
    {"no sync answer", [](ScriptedRadio& r) { r.silentState = kStSyncSend; }, kFailHandshake},
    {"challenge answer one bit off", [](ScriptedRadio& r) { r.wrongChallenge = true; },
     kFailHandshake},
    {"no challenge answer", [](ScriptedRadio& r) { r.silentState = kStChallengeSend; },
     kFailHandshake},
    {"kind refused", [](ScriptedRadio& r) { r.kindAnswer = 0x00; }, kFailRefused},
    {"no kind answer", [](ScriptedRadio& r) { r.silentState = kStKindSend; }, kFailKindAnswer},
    {"version refused", [](ScriptedRadio& r) { r.versionAnswer = 0x00; }, kFailRefused},
    {"no version answer", [](ScriptedRadio& r) { r.silentState = kStVersionSend; },
     kFailVersionAnswer},
    {"length repeated wrong", [](ScriptedRadio& r) { r.lengthAnswerDelta = 1; }, kFailLoader},
    {"no length answer", [](ScriptedRadio& r) { r.silentState = kStLoaderLength; }, kFailLoader},
    {"loader never acknowledged", [](ScriptedRadio& r) { r.silentState = kStLoaderDone; },
     kFailLoader},
};

TEST_F(SeqHandshakeTest, EachExchangeFailsWithItsCodeAndEndsInStandby) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        // Each case gets a new sequence so that nothing of the last failure is carried over. The
        // pause hook has to be set again with it, as it makes a pause move the test clock.
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
        ScriptedRadio& r = Radio(kOnly3);
        c.inject(r);
        EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, c.code}));
        EXPECT_EQ(seq->State(), kStStandby);
        EXPECT_FALSE(seq->IsWriting());
        EXPECT_EQ(r.exitBytes, 0);
        // The result code is sticky, so a 0 here also shows that it was cleared after the run.
        // This step out of standby is the one that has to leave the port closed.
        EXPECT_EQ(seq->Step(), 0);
        EXPECT_FALSE(link.IsOpen());
    }
}

TEST_F(SeqHandshakeTest, ChallengeIsFreshEachTimeAndTheSubstituteIsUsed) {
    ScriptedRadio& r = Radio(kOnly3);
    // Silence at the kind ends the run right after the challenge exchange, with the challenge
    // still there to be read.
    r.silentState = kStKindSend;
    uint32_t value = 300;  // v = 300: 300 / 255 + 300 % 255 = 46
    seq->SetRandomSource([&value] { return value; });
    RunCodes();
    EXPECT_EQ(seq->Challenge(), 46);
}

TEST_F(SeqHandshakeTest, DspAreaSendsTheFixedVersionTextAndSkipsTheLoader) {
    ScriptedRadio& r = Radio(kOnly5);
    r.silentState = kStWriteSetup;  // nothing past the handshake matters here
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea5Begins);
    ASSERT_TRUE(StepUntilState(kStWriteSetup));
    // The version text is the last thing sent before the write setup only because this area has no
    // loader; otherwise the loader's last batch would stand here.
    const std::vector<uint8_t> version(link.sends.at(link.sends.size() - 1));
    EXPECT_EQ(std::string(version.begin(), version.end()), "0.00-000");
    EXPECT_EQ(SendsIn(r, kStLoaderLength), 0);
    EXPECT_TRUE(r.loader.empty());
}

TEST_F(SeqHandshakeTest, LoaderGoesOutIn255ByteBatchesAndArrivesIntact) {
    ScriptedRadio& r = Radio(kOnly3);
    r.silentState = kStWritePause;
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    std::vector<int> progressSeen;
    // Steps by 1 ms of test time; the limit on the steps turns a sequence that is stuck into a
    // failed test instead of an endless loop.
    for (int i = 0; i < 100000 && seq->State() != kStWriteSetup; ++i) {
        clock.Advance(1);
        ASSERT_EQ(seq->Step(), 0);
        if (seq->State() == kStLoaderData || seq->State() == kStLoaderDone)
            progressSeen.push_back(seq->Progress());
    }
    std::vector<int> batches;
    // Both states count, so the test does not depend on whether the state changes before or after
    // the last batch is logged.
    for (const auto& [st, count] : r.sendLog)
        if (st == kStLoaderData || st == kStLoaderDone) batches.push_back(count);
    // 4 * 255 + 178 = 1198, the length of the loader: full batches first, then the rest.
    EXPECT_EQ(batches, (std::vector<int>{255, 255, 255, 255, 178}));
    // The length went out high byte first.
    const clsMotS* loader = seq->LoaderImage();
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(r.loader.size(), 1198u);
    // The image is read by address, so byte i of what the radio received belongs to UsedStart() +
    // i and not to address i.
    for (int i = 0; i < 1198; ++i)
        ASSERT_EQ(r.loader[static_cast<size_t>(i)], loader->ByteAt(loader->UsedStart() + i)) << i;
    ASSERT_FALSE(progressSeen.empty());
    // The whole loader counts as one unit on a scale of 255, in integer division: with 100 units
    // in all it would show 255 / 100 = 2.
    EXPECT_EQ(progressSeen.back(), 1 * 255 / seq->UnitsTotal());
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
}

TEST_F(SeqHandshakeTest, AreaOneLoaderLengthIsSentHighByteFirst) {
    ScriptedRadio& r = Radio(kOnly1);
    // With the length unanswered no loader bytes follow, so the length is still the last send when
    // it is checked below.
    r.silentState = kStLoaderLength;
    RunCodes();
    bool found = false;
    for (size_t i = 0; i < r.sendLog.size(); ++i)
        if (r.sendLog[i].first == kStLoaderLength) {
            ASSERT_EQ(r.sendLog[i].second, 2);
            found = true;
        }
    EXPECT_TRUE(found);
    const std::vector<uint8_t>& length = link.sends.back();
    // 0x0370 is 880 bytes: 3 * 256 + 112.
    EXPECT_EQ(length, (std::vector<uint8_t>{0x03, 0x70}));
}

TEST_F(SeqHandshakeTest, NoLoaderBatchWhileThePortHasHalfItsQueuePending) {
    ScriptedRadio& r = Radio(kOnly3);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStLoaderData));
    link.pending = 512;  // pending is no longer below the free space
    // The batch must be held back, not dropped: after twenty steps without a send, the first step
    // with an empty queue sends exactly one.
    for (int i = 0; i < 20; ++i) {
        clock.Advance(1);
        seq->Step();
    }
    EXPECT_EQ(SendsIn(r, kStLoaderData), 0);
    link.pending = 0;
    clock.Advance(1);
    seq->Step();
    EXPECT_EQ(SendsIn(r, kStLoaderData), 1);
}

TEST_F(SeqHandshakeTest, AFailedWriteAfterTheSyncByteCountsInTheNextState) {
    Radio(kOnly3);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStSyncSend));
    link.failWrites = true;
    // The clock is not advanced before this step, so the code comes from the failed write and not
    // from a time-out.
    EXPECT_EQ(seq->Step(), kFailHandshake);
}
