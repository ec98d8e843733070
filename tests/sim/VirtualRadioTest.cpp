#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/sim/RadioFixture.h"

using simtest::Bytes;
using simtest::Join;
using simtest::Text;

namespace {

class VirtualRadio : public simtest::RadioFixture {
  protected:
    // Whether the radio said the area whole: only a right sum makes it so.
    bool SaidWhole(int area) const {
        const auto events = radio->Events();
        const std::string line = "area " + std::to_string(area) + " whole: sum accepted";
        return std::find(events.begin(), events.end(), line) != events.end();
    }
};

TEST_F(VirtualRadio, RegistersItsPortWithANameTheSearchAcceptsAndRemovesBothOnStop) {
    StartRadio(BaseConfig());
    EXPECT_EQ(radio->Port(), simtest::kPort);
    EXPECT_TRUE(radio->IsOnline());
    EXPECT_EQ(std::filesystem::read_symlink(PortPath(simtest::kPort)).string(), radio->SlavePath());
    const std::string name = ReadName(simtest::kPort);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(name.rfind("ZQ-5310", 0), 0u) << name;
    EXPECT_EQ(name.back(), 'A');

    radio->Stop();
    // is_symlink looks at the link itself. exists() would follow it and also be false for a link
    // left dangling after the radio's side had closed.
    EXPECT_FALSE(std::filesystem::is_symlink(PortPath(simtest::kPort)));
    EXPECT_FALSE(std::filesystem::exists(PortPath(simtest::kPort) + ".name"));
    EXPECT_FALSE(radio->IsOnline());
}

TEST_F(VirtualRadio, EchoesThePollAndAnswersWithTheBlockOfWhatItsFlashHolds) {
    sim::RadioConfig config = BaseConfig();
    // The config's arrays are indexed by area number minus one, for flash and versionTexts alike.
    config.flash[1] = sim::FlashPreset::kBlank;  // area 2
    config.flash[4] = sim::FlashPreset::kBlank;  // area 5
    config.versionTexts[0] = "1.20-E01";
    config.versionTexts[3] = "01400001";
    StartRadio(config);
    auto line = Connect();
    // The block has 36 bytes: three texts of 8, one of 4 and one of 8, with areas 1, 3 and 2
    // first, in that order. With the echoed 0x05 in front that makes the 37 bytes other tests
    // check for.
    EXPECT_EQ(Poll(*line), Join({0x05}, Text("1.20-E01"
                                             "1.30-E01"
                                             "X.XX-XXX"
                                             "    "
                                             "01400001")));
    EXPECT_EQ(Poll(*line).size(), 37u);  // and again, the same way
    EXPECT_EQ(radio->Report().polls, 2);
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    // Area 1 differs from its image only through the version text configured above, area 2 because
    // it is blank.
    EXPECT_FALSE(radio->AreaEqualsImages(1));
    EXPECT_FALSE(radio->AreaEqualsImages(2));
}

TEST_F(VirtualRadio, WritesABlankCpuAreaAndThenReportsItsVersion) {
    sim::RadioConfig config = BaseConfig();
    config.flash[2] = sim::FlashPreset::kBlank;  // area 3
    StartRadio(config);
    auto line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);
    auto scrambler = simtest::OpenArea(*line, 3);
    uint8_t verdict = 0;
    const auto counts = simtest::WriteArea(*line, scrambler, 3, 0, &verdict);
    EXPECT_TRUE(counts.allAnswersOk);
    EXPECT_EQ(verdict, 0xFB);
    const Bytes block = Poll(*line);
    EXPECT_EQ(std::string(block.begin() + 9, block.begin() + 17), "1.30-E01");

    const sim::RadioReport r = radio->Report();
    EXPECT_EQ(r.areasSelected, std::vector<int>{3});
    EXPECT_EQ(r.areasWritten, std::vector<int>{3});
    EXPECT_EQ(r.compareFrames, counts.compares);
    EXPECT_EQ(r.compareDiffered, 1);
    EXPECT_EQ(r.writeFrames, counts.writes);
    EXPECT_EQ(r.sumsRight, 1);
    EXPECT_EQ(r.restarts, 0);
    EXPECT_TRUE(r.violations.empty()) << r.violations.front();
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    EXPECT_TRUE(SaidWhole(3));
}

TEST_F(VirtualRadio, AnEqualSystemRangeIsOnlyComparedAndAWrongSumIsAnsweredFA) {
    sim::RadioConfig config = BaseConfig();
    config.versionTexts[2] = "1.20-E01";  // area 3 older, system range as the image
    StartRadio(config);
    auto line = Connect();
    auto scrambler = simtest::OpenArea(*line, 3);
    uint8_t verdict = 0;
    const auto counts = simtest::WriteArea(*line, scrambler, 3, 1, &verdict);
    EXPECT_EQ(counts.compares, 0x4000 / 256);
    EXPECT_EQ(verdict, 0xFA);
    const sim::RadioReport r = radio->Report();
    EXPECT_EQ(r.compareDiffered, 0);
    EXPECT_EQ(r.sumsWrong, 1);
    EXPECT_EQ(r.sumsRight, 0);
    EXPECT_TRUE(radio->AreaEqualsImages(3));  // the flash is right, only the sum sent was not
    EXPECT_FALSE(SaidWhole(3));
}

TEST_F(VirtualRadio, WritesADspAreaAndGivesTheSumVerdictAfterTheLastBlock) {
    for (int offset : {0, 1}) {
        SCOPED_TRACE(offset);
        sim::RadioConfig config = BaseConfig();
        config.flash[4] = sim::FlashPreset::kBlank;
        StartRadio(config);
        auto line = Connect();
        auto scrambler = simtest::OpenArea(*line, 5);
        uint8_t verdict = 0;
        const auto counts = simtest::WriteArea(*line, scrambler, 5, offset, &verdict);
        EXPECT_EQ(counts.writes, 512);
        EXPECT_TRUE(counts.allAnswersOk);
        EXPECT_EQ(verdict, offset == 0 ? 0xFB : 0xFA);
        EXPECT_TRUE(radio->AreaEqualsImages(5));
        EXPECT_EQ(radio->Report().sumsWrong, offset);
        EXPECT_EQ(SaidWhole(5), offset == 0);
        EXPECT_TRUE(radio->Report().violations.empty());
        EXPECT_EQ(Poll(*line).size(), 37u);  // back in update mode, no restart
        radio.reset();
    }
}

TEST_F(VirtualRadio, FramesCarryEscapedAddressesAndDataIntoFlash) {
    StartRadio(BaseConfig());
    auto line = Connect();
    auto scr = simtest::OpenArea(*line, 1);
    Bytes data(256);
    // Runs through 0xF9 to 0xFF again and again: index 0 and index 7 both give 0xF9, index 6 gives
    // 0xFF. That puts the top byte values into the data many times over.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xF9 + i % 7);
    const uint32_t address = 0xF0FAFC;  // two of its three bytes escaped
    // The first argument picks the kind of frame: the report below counts 0x00 as a write and 0x08
    // as a compare. The compare reads back what the write stored, so an escape undone wrongly on
    // the way in would show as a difference.
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0x00, address, data)),
              Bytes{0xFB});
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0x08, address, data)),
              Bytes{0xFB});
    // Index 100 holds 0xFB (100 % 7 is 2) and becomes 0xFA. One changed bit must be enough for the
    // answer 0x00.
    data[100] ^= 0x01;
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0x08, address, data)),
              Bytes{0x00});
    const sim::RadioReport r = radio->Report();
    EXPECT_EQ(r.writeFrames, 1);
    EXPECT_EQ(r.compareFrames, 2);
    EXPECT_EQ(r.compareDiffered, 1);
}

TEST_F(VirtualRadio, RestartsAfterItsEndFrameOnTheOtherPortAndBack) {
    sim::RadioConfig config = BaseConfig();
    config.restartPort = 9;
    StartRadio(config);
    auto line = Connect();
    auto scr = simtest::OpenArea(*line, 4);
    // The 0 asks for no answer bytes, and the radio must send none after an end frame.
    EXPECT_TRUE(simtest::SendFrame(*line, scr, simtest::PlainEndFrame(), 0).empty());
    // Waiting for the hang-up first matters: until then the radio could still count as online from
    // before the restart. The port's link and name must already be gone when the hang-up is seen,
    // as they are checked without another wait.
    ASSERT_TRUE(simtest::WaitUntil([&] { return line->HungUp(); }));
    EXPECT_FALSE(std::filesystem::is_symlink(PortPath(simtest::kPort)));
    EXPECT_FALSE(std::filesystem::exists(PortPath(simtest::kPort) + ".name"));
    line.reset();
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->IsOnline(); }));
    EXPECT_EQ(radio->Port(), 9);
    EXPECT_EQ(ReadName(9).rfind("ZQ-5310", 0), 0u);

    line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);
    scr = simtest::OpenArea(*line, 1);
    EXPECT_TRUE(simtest::SendFrame(*line, scr, simtest::PlainEndFrame(), 0).empty());
    // Being online is not enough here, since the radio may not have gone down yet; the second
    // restart must have been counted as well.
    ASSERT_TRUE(
        simtest::WaitUntil([&] { return radio->Report().restarts == 2 && radio->IsOnline(); }));
    EXPECT_EQ(radio->Port(), simtest::kPort);
    // Both areas got an end frame without any data and still count as written, in the order they
    // were ended. The list also survives the restarts.
    EXPECT_EQ(radio->Report().areasWritten, (std::vector<int>{4, 1}));
}

TEST_F(VirtualRadio, ARadioHeldAwayAfterItsRestartComesBackOnlyWhenTold) {
    sim::RadioConfig config = BaseConfig();
    config.awayUntilComeBack = true;
    StartRadio(config);
    auto line = Connect();
    auto scr = simtest::OpenArea(*line, 4);
    EXPECT_TRUE(simtest::SendFrame(*line, scr, simtest::PlainEndFrame(), 0).empty());
    ASSERT_TRUE(simtest::WaitUntil([&] { return line->HungUp(); }));
    line.reset();
    // Ten times its usual time away, and still away.
    EXPECT_FALSE(simtest::WaitUntil([&] { return radio->IsOnline(); }, 10 * config.restartDownMs));
    radio->ComeBack();
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->IsOnline(); }));
    line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);
}

// The updater announces the version text of the image it is about to write,
// or the DSP areas' fixed text; a radio takes any eight bytes there, so the
// virtual one checks them itself.
TEST_F(VirtualRadio, AnnouncingAVersionTextOtherThanTheImagesIsAViolation) {
    StartRadio(BaseConfig());  // every area holds its image, so the block shows the images' texts
    // The temporary line closes at the end of this statement, which is the first close waited for
    // below.
    Bytes block = Poll(*Connect());
    ASSERT_EQ(block.size(), 37u);
    // Each opening below starts once the radio saw the line before it closed.
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses == 1; }));
    block.erase(block.begin());  // the echo
    // The block gives its texts in the order area 1, 3, 2, hence the order of these rows.
    const std::pair<int, std::string> rights[] = {
        {1, std::string(block.begin(), block.begin() + 8)},
        {3, std::string(block.begin() + 8, block.begin() + 16)},
        {2, std::string(block.begin() + 16, block.begin() + 24)},
        {4, "0.00-000"},
        {5, "0.00-000"},
    };
    // Running total over all openings: a right text must leave it as it was, a wrong one must add
    // exactly one.
    size_t violations = 0;
    for (const auto& [area, right] : rights) {
        std::string wrong = right;
        // Flips the lowest bit of the last character, so "0.00-000" becomes "0.00-001" and still
        // has eight bytes.
        wrong.back() = static_cast<char>(wrong.back() ^ 0x01);
        for (const std::string& text : {right, wrong}) {
            SCOPED_TRACE("area " + std::to_string(area) + " \"" + text + "\"");
            // Taken before connecting, so that the wait below can only be met by this line's own
            // close.
            const int closes = radio->Report().peerCloses;
            auto line = Connect();
            simtest::OpenArea(*line, area, 0x3A, text);
            line.reset();
            // Once the close is counted, the radio is done with this opening and its violations
            // can be read.
            ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses > closes; }));
            const std::vector<std::string> seen = radio->Report().violations;
            ASSERT_EQ(seen.size(), violations + (text == wrong ? 1 : 0));
            if (text == wrong) {
                EXPECT_NE(seen.back().find("area " + std::to_string(area) + ": version text"),
                          std::string::npos)
                    << seen.back();
            }
            violations = seen.size();
        }
    }
}

TEST_F(VirtualRadio, TheFinalByteIsEchoedAndEndsTheUpdate) {
    StartRadio(BaseConfig());
    auto line = Connect();
    // The count passed to Exchange is of bytes beyond the echo, so 0 means the echo alone.
    EXPECT_EQ(line->Exchange({0x06}, 0), Bytes{0x06});
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().finalByteSeen; }));
    EXPECT_TRUE(line->ReadFor(50).empty());
}

TEST_F(VirtualRadio, AFarewellByteWrittenJustBeforeTheCloseStillArrives) {
    StartRadio(BaseConfig());
    auto line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);  // the radio knows the port is open
    line->Write({0x06});
    line.reset();
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses == 1; }));
    // Checked without a wait: the byte was written before the close, so it must have been handled
    // by the time the close is counted.
    EXPECT_TRUE(radio->Report().finalByteSeen);
}

TEST_F(VirtualRadio, ClosingThePortInTheMiddleOfAnAreaLeavesTheRadioIdle) {
    StartRadio(BaseConfig());
    auto line = Connect();
    const auto& w = simtest::Wire(2);
    // The area is opened by hand here, a step at a time, so that the line can be dropped halfway
    // through.
    EXPECT_EQ(line->Exchange({w.select}, 1), (Bytes{w.select, 0xAA}));
    EXPECT_EQ(line->Exchange(Text(w.idText), 1), Join(Text(w.idText), {0x55}));
    line->Write({0x00});  // its answer is left unread
    line.reset();
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses == 1; }));
    line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);  // nothing stale in front of it
    EXPECT_TRUE(radio->Report().violations.empty());
}

TEST_F(VirtualRadio, PacedLineAndFlashTimeSlowTheAnswersDown) {
    sim::RadioConfig config = BaseConfig();
    config.paced = true;
    config.blockWriteMs = 150;
    StartRadio(config);
    auto line = Connect();
    const Bytes ff(400, 0xFF);  // not a valid byte while idle: echoed, reported, not answered
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line->Exchange(ff, 0, 5000), ff);
    // 400 bytes at 3840 bytes a second take about 104 ms
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));

    auto scr = simtest::OpenArea(*line, 5);
    // Taken after OpenArea, so that only the data frame and its flash time are measured.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0x00, 0, Bytes(256, 0x12))),
              Bytes{0xFB});
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
}

// The update benchmark's floor counts the radio's answers and blames the
// updater only for the silence after them.
TEST_F(VirtualRadio, PacedRadioTimesItsAnswerApartFromTheTurnaroundAfterIt) {
    sim::RadioConfig config = BaseConfig();
    config.paced = true;
    StartRadio(config);
    auto line = Connect();
    ASSERT_EQ(Poll(*line).size(), 37u);
    // This second poll ends the silence after the first answer, which completes the one turnaround
    // waited for. Its own answer is left unread.
    line->Write({0x05});
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().turnarounds == 1; }));
    const sim::RadioReport report = radio->Report();
    // At 3840 bytes a second a byte takes about 260.4 microseconds, so 37 of them need at least 37
    // * 260 = 9620.
    EXPECT_EQ(report.answers, 1);
    // The echo and the block, each byte on the line for its byte time.
    EXPECT_GE(report.answerTotalUs, 37 * 260.0);
    EXPECT_LT(report.turnaroundTotalUs, 50'000.0);
    EXPECT_EQ(report.protocolPauses, 0);
}

}  // namespace
