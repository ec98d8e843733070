// The version check and the plan (state 11), the area pick (state 12) and
// the identification block as untrusted input.
#include <cstring>
#include <random>
#include <set>

#include "tests/sequence/ScriptedRadio.h"
#include "tests/sequence/SeqFixture.h"

namespace {

struct PlanCase {
    const char* name;
    std::array<const char*, 5> radio;  // area order 1..5
    int code;                          // first code of the run
    const char* written;               // areas the time counts; null: not looked at
    // CurrentArea() once the code is out: 0 while no area has been begun, 7 after a refusal, which
    // lies outside the real areas 1 to 5.
    int area;
};

const PlanCase kPlans[] = {
    {"all blank", {kBlank1, kBlank2, kBlank3, kBlank4, kBlank5}, kEventUpdatePlan, "12345", 0},
    {"all equal", {kSame1, kSame2, kSame3, kSame4, kSame5}, kEventFinished, "", 0},
    {"sub CPU blank", {kSame1, kSame2, kBlank3, kSame4, kSame5}, kEventUpdatePlan, "3", 0},
    {"controller newer, IF older",
     {kSame1, kNew2, kSame3, kSame4, kOld5},
     kEventUpdatePlan,
     "25",
     0},
    {"only DV newer", {kSame1, kSame2, kSame3, kNew4, kSame5}, kEventDowngradePlan, "4", 0},
    {"DV first byte ignored", {kSame1, kSame2, kSame3, "x1300001", kSame5}, kEventFinished, "", 0},
    {"DV older in last digit",
     {kSame1, kSame2, kSame3, "01300000", kSame5},
     kEventUpdatePlan,
     "4",
     0},
    {"main E, sub X", {kSame1, kSame2, "1.30-X01", kSame4, kSame5}, kEventDowngradePlan, "3", 0},
    {"main A, sub A", {"1.30-A01", kSame2, "1.30-A01", kSame4, kSame5}, kEventUpdatePlan, "13", 0},
    {"main J", {"1.30-J01", kSame2, kSame3, kSame4, kSame5}, kFailRefused, nullptr, 7},
    {"main J, sub J", {"1.30-J01", kSame2, "1.30-J01", kSame4, kSame5}, kFailRefused, nullptr, 7},
    {"main E, sub J", {kSame1, kSame2, "1.30-J01", kSame4, kSame5}, kFailRefused, "", 7},
    {"main letter K", {"1.30-K01", kSame2, kSame3, kSame4, kSame5}, kFailRefused, "", 7},
    {"sub letter Z", {kSame1, kSame2, "1.30-Z01", kSame4, kSame5}, kFailRefused, "", 7},
    {"underscore", {kSame1, "1.30_001", kSame3, kSame4, kSame5}, kFailRefused, "", 7},
    {"control character",
     {kSame1, kSame2, kSame3, kSame4,
      "01\x01"
      "0"},
     kFailRefused,
     "",
     7},
    {"byte above 0x7F",
     {kSame1, kSame2, kSame3,
      "0130\xE9"
      "001",
      kSame5},
     kFailRefused,
     "",
     7},
};

}  // namespace

TEST_F(SeqTest, PlanOutcomesByTable) {
    for (const PlanCase& c : kPlans) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        link.sent.clear();
        ToIdle();
        AnswerPollsWith(IdentBlock(c.radio[0], c.radio[1], c.radio[2], c.radio[3], c.radio[4]));
        seq->Start();
        EXPECT_EQ(StepUntilCode(), c.code);
        if (c.written != nullptr) {
            EXPECT_EQ(seq->TotalWriteSeconds(), EstimatedSeconds(c.written));
        }
        EXPECT_EQ(seq->CurrentArea(), c.area);
        if (c.code == kEventFinished || c.code == kFailRefused) {
            // The run ends through the final byte; a refusal is then finished too.
            if (c.code == kFailRefused) {
                EXPECT_EQ(StepUntilCode(), kEventFinished);
            }
            EXPECT_EQ(seq->CurrentArea(), c.area);
            EXPECT_EQ(link.CountSent(0x06), 1);
            EXPECT_EQ(seq->State(), kStIdle);
        } else {
            EXPECT_EQ(seq->State(), kStAwaitStart);
            EXPECT_EQ(link.CountSent(0x06), 0);
        }
    }
}

// What a look before writing shows: each area's verdict and both versions.
TEST_F(SeqTest, VerdictAndVersionTextsPerArea) {
    using A = AreaAction;
    struct VerdictCase {
        const char* name;
        std::array<const char*, 5> radio;
        std::array<AreaAction, 5> actions;
        std::array<const char*, 5> radioTexts;
    };
    const VerdictCase cases[] = {
        {"mixed",
         {kBlank1, kNew2, kSame3, kOld4, kSame5},
         {A::kWrite, A::kDowngrade, A::kNothing, A::kWrite, A::kNothing},
         {"", "1.40-001", "1.30-E01", "1.20-0001", "0130"}},
        {"refused radio",
         {"1.30-J01", kSame2, kSame3, kSame4, kSame5},
         {A::kRefuse, A::kRefuse, A::kRefuse, A::kRefuse, A::kRefuse},
         {"1.30-J01", "1.30-001", "1.30-E01", "1.30-0001", "0130"}},
    };
    const std::array<const char*, 5> images = {"1.30-E01", "1.30-001", "1.30-E01", "1.30-0001",
                                               "0130"};
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.name);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ToIdle();
        AnswerPollsWith(IdentBlock(c.radio[0], c.radio[1], c.radio[2], c.radio[3], c.radio[4]));
        seq->Start();
        StepUntilCode();
        EXPECT_EQ(seq->Verdict().actions, c.actions);
        EXPECT_EQ(seq->Verdict().refused, c.actions[0] == A::kRefuse);
        for (int area = 1; area <= 5; ++area) {
            SCOPED_TRACE(area);
            EXPECT_EQ(seq->RadioVersionText(area), c.radioTexts[static_cast<size_t>(area - 1)]);
            EXPECT_EQ(seq->ImageVersionText(area), images[static_cast<size_t>(area - 1)]);
        }
    }
}

// Whatever a device sends as its block, the plan ends in one of its outcomes.
TEST_F(SeqTest, AnyThirtySixBytesLeadToAPlanARefusalOrTheEnd) {
    std::mt19937 rng(5310);
    const std::string alphabet = "0123456789.-EJAX ";
    for (int round = 0; round < 60; ++round) {
        std::string block(36, ' ');
        for (char& ch : block)
            ch = round % 2 ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
        SCOPED_TRACE(round);
        seq = std::make_unique<clsMainSeq>(clock, &link);
        ToIdle();
        AnswerPollsWith(block);
        seq->Start();
        const int code = StepUntilCode();
        EXPECT_TRUE(code == kEventUpdatePlan || code == kEventDowngradePlan ||
                    code == kFailRefused || code == kEventFinished)
            << code;
    }
}

TEST(SeqVersion, VersionTextAcceptsOnlyLettersDigitsDashDotBlank) {
    // The length comes from strlen, so a zero byte inside a text cannot be tried through this
    // helper.
    const auto ok = [](const char* t) {
        return clsMainSeq::IsVersionText(reinterpret_cast<const uint8_t*>(t),
                                         static_cast<int>(std::strlen(t)));
    };
    EXPECT_TRUE(ok("1.30-E01"));
    EXPECT_TRUE(ok("azAZ09-. "));
    EXPECT_FALSE(ok("1.30_E01"));
    EXPECT_FALSE(ok("1.30+E01"));
    EXPECT_FALSE(ok("\x7F"));
    EXPECT_FALSE(ok("\xC3"));
}

using SeqRunTest = SeqTest;

// Area 1 is equal and gets no begin code; areas 2 to 5 are announced by 18, 19, 20 and 21, with 24
// once between the last two.
TEST_F(SeqRunTest, AreasAreWrittenInOrderWithTheirBeginCodes) {
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kOld2, kBlank3, kOld4, kOld5});
    const std::vector<int> codes = RunCodes();
    EXPECT_EQ(codes, (std::vector<int>{22, 18, 19, 20, 24, 21, 25}));
    EXPECT_EQ(radio.areasEnded, (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(seq->CurrentArea(), 5);
    EXPECT_EQ(radio.exitBytes, 1);
    EXPECT_FALSE(seq->IsWriting());
}

TEST_F(SeqRunTest, AnAreaThatStillDiffersAfterWritingFailsWithCode7) {
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kOld2, kSame3, kSame4, kSame5});
    // The radio goes on reporting the old text after the write, so the run stops at area 2 without
    // the finished code or an exit byte.
    radio.reportNewVersion = false;
    const std::vector<int> codes = RunCodes();
    EXPECT_EQ(codes, (std::vector<int>{22, 18, kFailLoader}));
    EXPECT_EQ(seq->CurrentArea(), 2);
    EXPECT_EQ(seq->State(), kStIdle);
    EXPECT_EQ(radio.exitBytes, 0);
}

TEST_F(SeqRunTest, ATextTheRadioShouldNotReportBeforeAnAreaFailsWithCode14) {
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kSame2, kOld3, kSame4, kOld5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    // Index 2 is area 3, the first one due. The plan has already accepted the old text, so the
    // underscore can only be caught by the check before the area, which gives 14 and keeps area 3
    // where the plan would refuse with area 7.
    radio.texts[2] = "1.20-E0_";
    seq->Start();
    EXPECT_EQ(StepUntilCode(), kFailVersionRejected);
    EXPECT_EQ(seq->CurrentArea(), 3);
    EXPECT_EQ(seq->State(), kStIdle);
}

TEST_F(SeqRunTest, ARegionChangeBeforeAnAreaIsRefusedWithCode16) {
    ToIdle();
    ScriptedRadio radio(*seq, link, {kSame1, kOld2, kSame3, kSame4, kSame5});
    seq->Start();
    ASSERT_EQ(StepUntilCode(), kEventUpdatePlan);
    // Areas 1 and 3 change while area 2 is the one due, so the check must look beyond the area
    // about to be written. It ends like a refusal at the plan: area 7, then the finished code and
    // one exit byte.
    radio.texts[0] = "1.30-J01";
    radio.texts[2] = "1.30-J01";
    seq->Start();
    EXPECT_EQ(StepUntilCode(), kFailRefused);
    EXPECT_EQ(seq->CurrentArea(), 7);
    EXPECT_EQ(StepUntilCode(), kEventFinished);
    EXPECT_EQ(radio.exitBytes, 1);
}
