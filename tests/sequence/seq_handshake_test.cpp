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
    r.selectAnswer = 0x00;  // anything but the acceptance
    std::vector<uint32_t> times;
    r.onSelect = [&](int) { times.push_back(clock.Now()); };
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kFailSelect}));
    EXPECT_GE(SendsIn(r, kStSelectArea), 49);
    EXPECT_LE(SendsIn(r, kStSelectArea), 51);
    ASSERT_GE(times.size(), 49u);
    for (size_t i = 1; i < times.size(); ++i) ASSERT_EQ(times[i] - times[i - 1], 100u) << i;
    EXPECT_EQ(seq->State(), kStStandby);
    EXPECT_FALSE(seq->IsWriting());
    EXPECT_EQ(seq->CurrentArea(), 3);
}

// The window shows the writing screen from the area's begin on, and keeps the
// user from closing without a word: the run is writing when it says so.
TEST_F(SeqHandshakeTest, AreaOneReportsItsBeginWhenTheSelectIsAnsweredAndIsWritingFromThen) {
    Radio(kOnly1).silentState = kStIdSend;
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea1Begins);
    EXPECT_TRUE(seq->IsWriting());
    EXPECT_EQ(seq->State(), kStIdSend);
    EXPECT_EQ(StepUntilCode(), kFailSelect);
    EXPECT_FALSE(seq->IsWriting());
}

// The select set-up raises both lines at the line speed again and drains the
// input, so that a byte left over from before is never taken for the
// radio's acceptance of a select it never got.
TEST_F(SeqHandshakeTest, TheSelectGoesOutWithTheLinesOnAndNothingOldInTheInput) {
    ScriptedRadio& r = Radio(kOnly3);
    drainsTakeTime = true;
    std::vector<std::string> lines;
    r.onSelect = [&](int) {
        lines.push_back(std::to_string(link.dtr) + " " + std::to_string(link.rts) + " " +
                        std::to_string(link.baud));
    };
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStSelectSetup));
    link.dtr = link.rts = 0;
    link.Feed(std::vector<uint8_t>{0xAA});  // late from the last exchange
    EXPECT_EQ(StepUntilCode(), kEventFinished);
    EXPECT_EQ(r.areasEnded, std::vector<int>{3});
    ASSERT_FALSE(lines.empty()) << "the area was opened without its select";
    EXPECT_EQ(lines.front(), "1 1 38400");
}

struct FaultCase {
    const char* name;
    void (*inject)(ScriptedRadio&);
    int code;
    // A wrong answer ends the run at once; a missing one only at its time-out,
    // none of which is under 5 s.
    bool atOnce;
    bool dsp = false;  // area 5, which has no loader: its "loader done" follows the version
};

const FaultCase kFaults[] = {
    {"select answered with another byte", [](ScriptedRadio& r) { r.selectAnswer = 0x00; },
     kFailSelect, false},
    {"identity never accepted", [](ScriptedRadio& r) { r.silentState = kStIdSend; }, kFailSelect,
     false},
    {"identity answered with another byte", [](ScriptedRadio& r) { r.identityAnswer = 0xAA; },
     kFailSelect, false},
    {"no sync answer", [](ScriptedRadio& r) { r.silentState = kStSyncSend; }, kFailHandshake,
     false},
    {"challenge answer one bit off", [](ScriptedRadio& r) { r.wrongChallenge = true; },
     kFailHandshake, true},
    {"no challenge answer", [](ScriptedRadio& r) { r.silentState = kStChallengeSend; },
     kFailHandshake, false},
    {"kind refused", [](ScriptedRadio& r) { r.kindAnswer = 0x00; }, kFailRefused, true},
    {"no kind answer", [](ScriptedRadio& r) { r.silentState = kStKindSend; }, kFailKindAnswer,
     false},
    {"version refused", [](ScriptedRadio& r) { r.versionAnswer = 0x00; }, kFailRefused, true},
    {"no version answer", [](ScriptedRadio& r) { r.silentState = kStVersionSend; },
     kFailVersionAnswer, false},
    {"length's high byte repeated wrong", [](ScriptedRadio& r) { r.lengthAnswerDelta = 1; },
     kFailLoader, true},
    {"length's low byte repeated wrong", [](ScriptedRadio& r) { r.lowLengthAnswerDelta = 1; },
     kFailLoader, true},
    {"no length answer", [](ScriptedRadio& r) { r.silentState = kStLoaderLength; }, kFailLoader,
     false},
    {"length's low byte never comes", [](ScriptedRadio& r) { r.lengthAnswerBytes = 1; },
     kFailLoader, false},
    {"the port takes no loader byte", [](ScriptedRadio& r) { r.queueFullState = kStLoaderLength; },
     kFailLoader, false},
    {"loader never acknowledged", [](ScriptedRadio& r) { r.silentState = kStLoaderDone; },
     kFailLoader, false},
    {"loader refused once in", [](ScriptedRadio& r) { r.loaderDoneAnswer = 0x00; }, kFailLoader,
     true},
    {"DSP's loader done refused", [](ScriptedRadio& r) { r.loaderDoneAnswer = 0x00; }, kFailLoader,
     true, true},
    {"DSP's loader done never comes", [](ScriptedRadio& r) { r.loaderDoneAnswer = -1; },
     kFailLoader, false, true},
};

TEST_F(SeqHandshakeTest, EachExchangeFailsWithItsCodeAndEndsInStandby) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        link.pending = 0;
        ScriptedRadio& r = Radio(c.dsp ? kOnly5 : kOnly3);
        c.inject(r);
        const int begins = c.dsp ? kEventArea5Begins : kEventArea3Begins;
        ASSERT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, begins, c.code}));
        const uint32_t took = codeTimes[2] - codeTimes[1];
        if (c.atOnce)
            EXPECT_LT(took, 1000u) << "waited for a time-out after a wrong answer";
        else
            EXPECT_GE(took, 5000u) << "failed before the time-out";
        EXPECT_EQ(seq->State(), kStStandby);
        EXPECT_FALSE(seq->IsWriting());
        EXPECT_EQ(r.exitBytes, 0);
        EXPECT_EQ(Step(), 0);
        EXPECT_FALSE(link.IsOpen());
    }
}

// The challenge is (v / 255 + v % 255) % 256 of a random v below 65536 made
// from the random source's 31 low bits.
TEST_F(SeqHandshakeTest, ChallengeIsFreshEachTimeAndTheSubstituteIsUsed) {
    const struct {
        uint32_t random;
        int challenge;
    } cases[] = {
        {300, 46},              // 1 + 45
        {65536 + 300, 46},      // only v below 65536 counts
        {0xFFFFFFFFu, 1},       // v = 65535: (257 + 0) % 256
        {0x80000000u + 510, 2}  // the top bit is not used: v = 510, 2 + 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.random);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ScriptedRadio& r = Radio(kOnly3);
        r.silentState = kStKindSend;
        seq->SetRandomSource([&c] { return c.random; });
        RunCodes();
        EXPECT_EQ(seq->Challenge(), c.challenge);
    }
}

// The version text that goes to the radio is the image's own: the controller
// CPU's through the pointer its image keeps, the DSPs' a fixed text.
TEST_F(SeqHandshakeTest, EachAreaSendsItsImagesVersionText) {
    const struct {
        std::array<std::string, 5> radio;
        const char* text;
    } cases[] = {
        {kOnly1, "1.30-E01"}, {{kSame1, kOld2, kSame3, kSame4, kSame5}, "1.30-001"},
        {kOnly3, "1.30-E01"}, {{kSame1, kSame2, kSame3, kOld4, kSame5}, "0.00-000"},
        {kOnly5, "0.00-000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ScriptedRadio& r = Radio(c.radio);
        r.versionAnswer = 0x00;  // nothing after the text matters here
        RunCodes();
        EXPECT_EQ(std::string(r.versionTexts.begin(), r.versionTexts.end()), c.text);
    }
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
    for (int i = 0; i < 100000 && seq->State() != kStWriteSetup; ++i) {
        clock.Advance(1);
        ASSERT_EQ(Step(), 0);
        if (seq->State() == kStLoaderData || seq->State() == kStLoaderDone)
            progressSeen.push_back(seq->Progress());
    }
    std::vector<int> batches;
    for (const auto& [st, count] : r.sendLog)
        if (st == kStLoaderData || st == kStLoaderDone) batches.push_back(count);
    EXPECT_EQ(batches, (std::vector<int>{255, 255, 255, 255, 178}));
    // The length went out high byte first.
    const clsMotS* loader = seq->LoaderImage();
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(r.loader.size(), 1198u);
    for (int i = 0; i < 1198; ++i)
        ASSERT_EQ(r.loader[static_cast<size_t>(i)], loader->ByteAt(loader->UsedStart() + i)) << i;
    ASSERT_FALSE(progressSeen.empty());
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
    for (int i = 0; i < 20; ++i) {
        clock.Advance(1);
        Step();
    }
    EXPECT_EQ(SendsIn(r, kStLoaderData), 0);
    link.pending = 0;
    clock.Advance(1);
    Step();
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
    EXPECT_EQ(Step(), kFailHandshake);
}
