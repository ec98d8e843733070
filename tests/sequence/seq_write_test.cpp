// Block writing and completion (states 30 to 42): frame order per area kind,
// blank blocks, the sum, answers and time-outs, progress, and the restart.
#include <algorithm>

#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"

namespace {
using Frames = std::vector<ScriptedRadio::Frame>;

// Keeps the order in which the frames were sent, so the tests can index the result to check
// sequence as well as content.
Frames OfArea(const Frames& all, int area) {
    Frames out;
    std::copy_if(all.begin(), all.end(), std::back_inserter(out),
                 [area](const ScriptedRadio::Frame& f) { return f.area == area; });
    return out;
}

int Count(const Frames& frames, uint8_t command) {
    return static_cast<int>(std::count_if(
        frames.begin(), frames.end(), [command](const auto& f) { return f.command == command; }));
}
}  // namespace

class SeqWriteTest : public SeqTest {
  protected:
    // Puts the sequence in its idle state first, then binds a new scripted radio to the current
    // seq and link. The position of a kOld text picks the area that gets written: kOld4 in fourth
    // place leads to kEventArea4Begins. A test that replaces seq must do so before this call. The
    // returned reference holds only until the next call, which replaces the radio.
    ScriptedRadio& Radio(const std::array<std::string, 5>& texts) {
        ToIdle();
        radio = std::make_unique<ScriptedRadio>(*seq, link, texts);
        return *radio;
    }
    // Every frame's data equals the image at its address.
    void ExpectBlocksFromImage(const Frames& frames) {
        const clsMotS* image = seq->MainImage();
        for (const auto& f : frames) {
            // Only commands 0x00 and 0x08 are compared with the image. The sum (0x01) and the
            // closing 0x0F are checked by the tests themselves.
            if (f.command != 0x00 && f.command != 0x08) continue;
            std::vector<uint8_t> expected(f.data.size());
            image->Read(f.address, static_cast<int>(expected.size()), expected.data());
            // A failed ASSERT here leaves only this helper, and the calling test goes on.
            ASSERT_EQ(f.data, expected) << std::hex << f.address;
        }
    }
    std::unique_ptr<ScriptedRadio> radio;
};

TEST_F(SeqWriteTest, DvDspWritesEveryBlockWithTheSumBeforeTheLast) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kSame3, kOld4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea4Begins);
    ASSERT_TRUE(StepUntilState(kStWritePause));
    // The range 0x10000 to 0x3FFFF holds 0x30000 / 256 = 768 blocks, so the total of 781 includes
    // 13 units that are not blocks. Progress is therefore already above zero before the first
    // block goes out.
    EXPECT_EQ(seq->UnitsTotal(), 781);
    EXPECT_EQ(seq->Progress(), 3);
    ASSERT_EQ(StepUntilCode(), kEventRestart);
    const Frames f = r.frames;
    ASSERT_EQ(f.size(), 768u + 1 + 1);
    // The first 767 blocks come in address order without a gap. Frame 766 lies at 0x10000 + 766 *
    // 256 = 0x3FE00, which leaves only the block at 0x3FF00 to follow the sum.
    for (size_t i = 0; i < 767; ++i) {
        ASSERT_EQ(f[i].command, 0x00);
        ASSERT_EQ(f[i].address, 0x10000 + static_cast<int>(i) * 256);
        ASSERT_EQ(f[i].data.size(), 256u);
    }
    EXPECT_EQ(f[766].address, 0x3FE00);
    EXPECT_EQ(f[767].command, 0x01);
    // The sum covers the whole range, including the last block, which has not been sent at this
    // point.
    EXPECT_EQ(f[767].value, seq->MainImage()->Sum16(0x10000, 0x3FFFF));
    EXPECT_EQ(f[768].command, 0x00);
    EXPECT_EQ(f[768].address, 0x3FF00);
    EXPECT_EQ(f[769].command, 0x0F);
    ExpectBlocksFromImage(f);
    EXPECT_EQ(seq->Progress(), 255);
    // Waiting for the restart still counts as writing, although the link is already closed.
    EXPECT_EQ(seq->State(), kStRestartWait);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(seq->IsWriting());
}

TEST_F(SeqWriteTest, WrongDspVerdictOnTheSumGivesCode9AtOnce) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kSame3, kSame4, kOld5});
    r.finalAnswer = 0x00;  // a wrong verdict on the sum
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea5Begins);
    ASSERT_TRUE(StepUntilState(kStSumWrite));
    const uint32_t start = clock.Now();
    EXPECT_EQ(StepUntilCode(), kFailBlockWrite);
    EXPECT_LT(clock.Now() - start, 100u);
}

TEST_F(SeqWriteTest, DspFinalAnswerIsAwaitedFor15Seconds) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kSame3, kSame4, kOld5});
    // With -1 the radio gives no final answer at all, unlike the 0x00 above, which is an answer
    // with the wrong value. Both end in kFailBlockWrite, so the elapsed time is what this test is
    // about.
    r.finalAnswer = -1;
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea5Begins);
    ASSERT_TRUE(StepUntilState(kStSumWrite));
    // The time is taken on entering the sum state, so the long wait for the verdict is measured
    // without the block writing before it.
    const uint32_t start = clock.Now();
    EXPECT_EQ(StepUntilCode(), kFailBlockWrite);
    EXPECT_NEAR(static_cast<int>(clock.Now() - start), 15000, 5);
}

TEST_F(SeqWriteTest, MainCpuWithEqualSystemRangeComparesItAndSkipsBlankBlocks) {
    ScriptedRadio& r = Radio({kOld1, kSame2, kSame3, kSame4, kSame5});
    // Stops at the third code, the restart event, so that the frames and the progress can be
    // checked before the run is resumed at the end of the test.
    std::vector<int> codes = RunCodes(3);
    ASSERT_EQ(codes, (std::vector<int>{kEventUpdatePlan, kEventArea1Begins, kEventRestart}));
    const Frames f = OfArea(r.frames, 1);
    // At least 64 compares, the sum and the closing 0x0F must be there, or the indexing below
    // would leave the vector.
    ASSERT_GE(f.size(), 66u);
    // 64 blocks of 256 bytes from 0xFFC000 reach exactly to 0xFFFFFF, the end of the system range.
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(f[static_cast<size_t>(i)].command, 0x08);
        ASSERT_EQ(f[static_cast<size_t>(i)].address, 0xFFC000 + i * 256);
    }
    EXPECT_EQ(Count(f, 0x08), 64);
    const clsMotS* image = seq->MainImage();
    int nonBlank = 0;
    // Counts the blocks that hold data by adding 1 for each block that is not blank. The range has
    // 0xFC000 / 256 = 4032 blocks.
    for (int a = 0xF00000; a <= 0xFFBFFF; a += 256) nonBlank += !image->IsBlank(a, 256);
    EXPECT_EQ(Count(f, 0x00), nonBlank);
    EXPECT_LT(nonBlank, 0xFC000 / 256);  // the image has blank blocks to skip
    for (const auto& frame : f)
        if (frame.command == 0x00) {
            ASSERT_FALSE(image->IsBlank(frame.address, 256));
            // As the compares found the system range equal, no write may reach 0xFFC000 or above.
            ASSERT_LE(frame.address, 0xFFBFFF);
        }
    EXPECT_EQ(f[f.size() - 2].command, 0x01);
    // The sum runs over the system range and the skipped blank blocks too, not only over what was
    // written.
    EXPECT_EQ(f[f.size() - 2].value, image->Sum16(0xF00000, 0xFFFFFF));
    EXPECT_EQ(f.back().command, 0x0F);
    ExpectBlocksFromImage(f);
    // Skipping blank blocks must not leave the count short of the total.
    EXPECT_EQ(seq->UnitsDone(), seq->UnitsTotal());
    EXPECT_EQ(seq->Progress(), 255);
    // Resumed after the restart: nothing else differs, so the run ends.
    EXPECT_EQ(StepUntilCode(), kEventFinished);
    EXPECT_EQ(r.exitBytes, 1);
}

TEST_F(SeqWriteTest, ControllerWithADifferingFirstSystemBlockRewritesTheRange) {
    ScriptedRadio& r = Radio({kSame1, kOld2, kSame3, kSame4, kSame5});
    // The compare with index 0 is answered as different. One difference is enough: the count below
    // shows that no second compare is sent.
    r.differingCompares = {0};
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea2Begins, kEventFinished}));
    const Frames f = OfArea(r.frames, 2);
    EXPECT_EQ(Count(f, 0x08), 1);
    EXPECT_EQ(f[0].command, 0x08);
    const clsMotS* image = seq->MainImage();
    size_t i = 1;
    // After the mismatch the system range is written from address 0 in 128-byte blocks, again
    // without the blank ones. Index i follows the frames that were really sent, and at() throws if
    // there are too few.
    for (int a = 0; a <= 0x3FFF; a += 128) {
        if (image->IsBlank(a, 128)) continue;
        ASSERT_EQ(f.at(i).command, 0x00);
        ASSERT_EQ(f.at(i).address, a);
        ++i;
    }
    // The frame after the system range must be the first block with data from 0x4000 on, so the
    // lambda searches the image for it.
    EXPECT_EQ(f.at(i).address, [&] {
        int a = 0x4000;
        while (image->IsBlank(a, 128)) a += 128;
        return a;
    }());
    for (const auto& frame : f)
        if (frame.command == 0x00) {
            ASSERT_EQ(frame.data.size(), 128u);
        }
    EXPECT_EQ(seq->UnitsDone(), seq->UnitsTotal());
    // Area 2 goes back to the identification block without a restart.
    EXPECT_EQ(r.areasEnded, (std::vector<int>{2}));
}

// The 64 compare frames of the main CPU's system range take a while on a
// real line: the progress moves with them.
TEST_F(SeqWriteTest, TheProgressMovesWhileTheSystemRangeIsCompared) {
    Radio({kOld1, kSame2, kSame3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea1Begins);
    ASSERT_TRUE(StepUntilState(kStSystemCompare));
    const int before = seq->Progress();
    ASSERT_TRUE(StepUntilState(kStApplicationWrite));
    EXPECT_GT(seq->Progress(), before);
}

// The main CPU's system range sits at the top of its area: once a differing
// block made it be rewritten, the application window below it is written too.
TEST_F(SeqWriteTest, MainCpuWithADifferingSystemBlockRewritesItThenItsWindow) {
    ScriptedRadio& r = Radio({kOld1, kSame2, kSame3, kSame4, kSame5});
    r.differingCompares = {0xFFC000};
    ASSERT_EQ(RunCodes(3), (std::vector<int>{kEventUpdatePlan, kEventArea1Begins, kEventRestart}));
    const Frames f = OfArea(r.frames, 1);
    EXPECT_EQ(Count(f, 0x08), 1);
    const clsMotS* image = seq->MainImage();
    int system = 0;
    int window = 0;
    for (int a = 0xFFC000; a <= 0xFFFFFF; a += 256) system += !image->IsBlank(a, 256);
    for (int a = 0xF00000; a <= 0xFFBFFF; a += 256) window += !image->IsBlank(a, 256);
    ASSERT_GT(window, 0);
    EXPECT_EQ(Count(f, 0x00), system + window);
    EXPECT_EQ(f[1].address, 0xFFC000);
    EXPECT_EQ(f.back().command, 0x0F);
    ExpectBlocksFromImage(f);
    EXPECT_EQ(seq->UnitsDone(), seq->UnitsTotal());
}

TEST_F(SeqWriteTest, SubCpuGoesStraightBackToTheIdentificationBlock) {
    Radio({kSame1, kSame2, kOld3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStResetWait));
    // Counted at the reset wait, so that only a close between there and the next lines-on state
    // would change the number.
    int closes = static_cast<int>(std::count(link.calls.begin(), link.calls.end(), "close"));
    ASSERT_TRUE(StepUntilState(kStLinesOn, 100000));
    EXPECT_EQ(std::count(link.calls.begin(), link.calls.end(), "close"), closes);
    EXPECT_TRUE(link.IsOpen());
}

struct WriteFault {
    const char* name;
    void (*inject)(ScriptedRadio&);
    bool atOnce;  // a refusal ends the run at once, silence at the area's 16-s time-out
};

const WriteFault kWriteFaults[] = {
    {"write refused with 0xFA", [](ScriptedRadio& r) { r.refuseWrite = 5; }, true},
    {"no answer to a frame", [](ScriptedRadio& r) { r.silentState = kStApplicationWrite; }, false},
    {"no answer to a compare frame", [](ScriptedRadio& r) { r.silentState = kStSystemCompare; },
     false},
};

TEST_F(SeqWriteTest, BlockWritingFailuresEndWithCode9AndNoFinalByte) {
    for (const WriteFault& c : kWriteFaults) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
        ScriptedRadio& r = Radio({kSame1, kSame2, kOld3, kSame4, kSame5});
        c.inject(r);
        EXPECT_EQ(RunCodes(),
                  (std::vector<int>{kEventUpdatePlan, kEventArea3Begins, kFailBlockWrite}));
        const uint32_t took = codeTimes[2] - codeTimes[1];
        if (c.atOnce)
            EXPECT_LT(took, 10000u);
        else
            EXPECT_GE(took, 16000u);
        EXPECT_EQ(seq->State(), kStStandby);
        EXPECT_FALSE(seq->IsWriting());
        EXPECT_EQ(r.exitBytes, 0);
        seq->Step();
        EXPECT_EQ(seq->State(), kStIdle);
        EXPECT_FALSE(link.IsOpen());
        seq->Step();
        EXPECT_EQ(seq->Progress(), 0) << "idle shows no area's progress";
    }
}

TEST_F(SeqWriteTest, WrongEchoWhileWritingGivesCode9) {
    Radio({kSame1, kSame2, kOld3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStApplicationWrite));
    // Switched on only now, because a wrong echo during the earlier exchanges would end the run
    // before any block is written.
    link.corruptEcho = true;
    EXPECT_EQ(StepUntilCode(100), kFailBlockWrite);
}

TEST_F(SeqWriteTest, AWriteTimeOutFollowsTheAreasWriteTimeOut) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kOld3, kSame4, kSame5});
    r.silentState = kStApplicationWrite;
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventArea3Begins);
    ASSERT_TRUE(StepUntilState(kStApplicationWrite));
    const uint32_t start = clock.Now();
    EXPECT_EQ(StepUntilCode(), kFailBlockWrite);
    // The silent radio is given about 16 s here, and the tolerance is wider than for the sum's 15
    // s.
    EXPECT_NEAR(static_cast<int>(clock.Now() - start), 16000, 300);
}

// The IF DSP's blocks begin at address 0, where the system range of the CPU
// areas would be: every one of them is written, none compared.
TEST_F(SeqWriteTest, IfDspWritesEveryBlockFromAddressZero) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kSame3, kSame4, kOld5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea5Begins, kEventFinished}));
    EXPECT_FALSE(link.IsOpen()) << "the final byte was taken: the port is closed";
    EXPECT_EQ(seq->UnitsDone(), seq->UnitsTotal());
    const Frames f = OfArea(r.frames, 5);
    ASSERT_EQ(f.size(), 512u + 1 + 1);
    EXPECT_EQ(Count(f, 0x08), 0);
    int address = 0;
    for (const auto& frame : f) {
        if (frame.command != 0x00) continue;
        ASSERT_EQ(frame.address, address);
        address += 256;
    }
    EXPECT_EQ(address, 0x20000);
    EXPECT_EQ(f[511].command, 0x01);
    ExpectBlocksFromImage(f);
}

// Two DSP areas in one run: each sends its own sum, before its own last block.
TEST_F(SeqWriteTest, BothDspAreasOfARunSendTheirSum) {
    ScriptedRadio& r = Radio({kSame1, kSame2, kSame3, kOld4, kOld5});
    EXPECT_EQ(RunCodes(), (std::vector<int>{kEventUpdatePlan, kEventArea4Begins, kEventRestart,
                                            kEventArea5Begins, kEventFinished}));
    for (int area : {4, 5}) {
        SCOPED_TRACE(area);
        const Frames f = OfArea(r.frames, area);
        ASSERT_GE(f.size(), 3u);
        EXPECT_EQ(Count(f, 0x01), 1);
        EXPECT_EQ(f[f.size() - 3].command, 0x01);
        EXPECT_EQ(f.back().command, 0x0F);
    }
}

// Each area of a run counts its progress from nothing to its own total, also
// when its system range had to be written after an earlier area's had.
TEST_F(SeqWriteTest, EachAreaOfARunCountsItsOwnProgress) {
    ScriptedRadio& r = Radio({kSame1, kOld2, kOld3, kSame4, kSame5});
    r.differingCompares = {0};
    struct AtEnd {
        int area;
        int done;
        int total;
        int progress;
    };
    std::vector<AtEnd> ends;
    seq->Start();
    int code = 0;
    for (int i = 0; i < 2000000 && code != kEventFinished; ++i) {
        clock.Advance(1);
        const int before = seq->State();
        code = seq->Step();
        if (code != 0) seq->ClearError();
        if (code == kEventUpdatePlan) seq->Start();
        ASSERT_TRUE(code == 0 || code >= kFirstEventCode) << code;
        if (seq->State() == kStResetWait && before != kStResetWait)
            ends.push_back(
                {seq->CurrentArea(), seq->UnitsDone(), seq->UnitsTotal(), seq->Progress()});
    }
    ASSERT_EQ(ends.size(), 2u);
    for (const AtEnd& end : ends) {
        SCOPED_TRACE(end.area);
        EXPECT_EQ(end.done, end.total);
        EXPECT_EQ(end.progress, 255);
    }
    EXPECT_EQ(r.areasEnded, (std::vector<int>{2, 3}));
}

// A write of the link found failed as the block writing begins: the CPU areas
// give it its own code, the DSP areas, which have no system range, the code of
// their first block.
TEST_F(SeqWriteTest, AFailedWriteAsTheWritingBeginsGivesItsCode) {
    const struct {
        std::array<std::string, 5> radio;
        int code;
    } cases[] = {
        {{kSame1, kSame2, kOld3, kSame4, kSame5}, kFailWriteStart},
        {{kSame1, kSame2, kSame3, kSame4, kOld5}, kFailBlockWrite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        seq->SetPauseHook([this](uint32_t ms) { clock.Advance(ms); });
        Radio(c.radio);
        seq->Start();
        ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
        seq->Start();
        ASSERT_GE(StepUntilCode(), kEventArea1Begins);
        ASSERT_TRUE(StepUntilState(kStWriteRoute));
        link.writeFailed = true;
        EXPECT_EQ(seq->Step(), c.code);
        seq->ClearError();
        EXPECT_FALSE(seq->IsWriting());
    }
}
