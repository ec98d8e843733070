#include <gtest/gtest.h>

#include <sstream>

#include "cli/ByteTrace.h"
#include "cli/ProgressBlock.h"
#include "cli/ProgressLine.h"
#include "cli/ProgressThrottle.h"

namespace {

TEST(ProgressLine, NamesAreasAsTheMessagesDo) {
    EXPECT_EQ(cli::AreaName(1), "MAIN CPU");
    EXPECT_EQ(cli::AreaName(2), "CONTROLLER CPU");
    EXPECT_EQ(cli::AreaName(5), "IF DSP");
    EXPECT_EQ(cli::AreaName(0), "");
    EXPECT_EQ(cli::AreaName(7), "");
}

TEST(ProgressLine, ShowsPercentBlocksAndTimeLeft) {
    EXPECT_EQ(cli::ProgressText({4, 3, 12, 781}, std::nullopt),
              "DV DSP           1%  12/781 blocks  --:-- left");
    EXPECT_EQ(cli::ProgressText({1, 255, 4101, 4101}, 0),
              "MAIN CPU       100%  4101/4101 blocks  0:00 left");
    EXPECT_EQ(cli::ProgressText({2, 128, 10, 20}, 125),
              "CONTROLLER CPU  50%  10/20 blocks  2:05 left");
}

TEST(ProgressLine, EstimatesTheTimeLeftFromThePaceSoFar) {
    ManualTickClock clock(1000);
    cli::TimeLeft left(clock);
    left.Restart();
    EXPECT_FALSE(left.Estimate(0, 100).has_value());
    clock.Advance(999);
    EXPECT_FALSE(left.Estimate(10, 100).has_value()) << "too early to tell the pace";
    clock.Advance(1001);  // 2 s for 20 of 100 blocks: 8 s to go
    EXPECT_EQ(left.Estimate(20, 100), 8);
    EXPECT_EQ(left.Estimate(100, 100), 0);
    EXPECT_EQ(left.Estimate(99, 100), 1) << "a part of a second left shows as a second";
}

// The --json progress events: each step is (ms since the last step, percent,
// told or not), on a clock that starts just short of its wrap.
TEST(ProgressThrottle, TellsAChangeAtMostOncePerPeriodToTheMillisecond) {
    struct Step {
        uint32_t advanceMs;
        int percent;
        bool told;
    };
    const Step steps[] = {
        {0, 0, true},                    // the area's first percent: at once
        {1, 1, false},                   // changed, but 1 ms after the last told
        {498, 2, false},                 // 499 ms after
        {1, 2, true},                    // 500 ms after, across the clock's wrap
        {600, 2, false},                 // the same percent is never told twice
        {0, 3, true},                    // a change after 600 ms: at once
        {499, 3, false}, {1, 3, false},  // the period is over, but nothing changed
        {0, 5, true},
    };
    ManualTickClock clock(0xFFFFFF00u);
    cli::ProgressThrottle throttle(clock, 500);
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(index++);
        clock.Advance(s.advanceMs);
        EXPECT_EQ(throttle.Let(s.percent), s.told);
    }
    // The next area: its first percent at once, even 1 ms later and the same.
    clock.Advance(1);
    throttle.Restart();
    EXPECT_TRUE(throttle.Let(5));
    EXPECT_FALSE(throttle.Let(6));
}

TEST(ProgressPrinter, PrintsPlainLinesAtEachTenthWhenNotATerminal) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressPrinter printer(out, false, clock);
    for (int units = 0; units <= 100; ++units) {
        printer.Show({3, units * 255 / 100, units, 100});
        clock.Advance(10);
    }
    printer.Close();
    const std::string text = out.str();
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\x1b["), std::string::npos);
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 11) << text;  // 0%, 10%, ..., 100%
    EXPECT_NE(text.find("SUB CPU        100%  100/100 blocks  0:00 left\n"), std::string::npos);
}

TEST(ProgressPrinter, RedrawsOneLinePerAreaOnATerminal) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressPrinter printer(out, true, clock);
    printer.Show({1, 0, 0, 50});
    printer.Show({1, 5, 1, 50});  // too soon after the last draw
    clock.Advance(100);
    printer.Show({1, 5, 1, 50});
    printer.Show({1, 255, 50, 50});  // the end is always drawn
    printer.Show({2, 0, 0, 10});     // a new area ends the old line
    printer.Close();
    const std::string text = out.str();
    EXPECT_EQ(text,
              "\rMAIN CPU         0%  0/50 blocks  --:-- left\x1b[K"
              "\rMAIN CPU         1%  1/50 blocks  --:-- left\x1b[K"
              "\rMAIN CPU       100%  50/50 blocks  0:00 left\x1b[K\n"
              "\rCONTROLLER CPU   0%  0/10 blocks  --:-- left\x1b[K\n");
}

TEST(ProgressPrinter, KeepsTheFirstBlockTotalWhenTheSequenceDropsBlocksItNeedNotWrite) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressPrinter printer(out, false, clock);
    printer.Show({1, 0, 0, 4207});
    printer.Show({1, 26, 423, 4144});  // 63 system blocks compared equal
    printer.Show({1, 255, 4144, 4144});
    printer.Show({2, 0, 0, 900});  // a new area starts from its own total
    const std::string text = out.str();
    EXPECT_NE(text.find(" 0/4207 blocks"), std::string::npos) << text;
    EXPECT_NE(text.find(" 486/4207 blocks"), std::string::npos) << text;
    EXPECT_NE(text.find(" 4207/4207 blocks"), std::string::npos) << text;
    EXPECT_NE(text.find(" 0/900 blocks"), std::string::npos) << text;
    EXPECT_EQ(text.find("/4144"), std::string::npos) << text;
}

// A question or a message between two lines of one area (Ctrl+C, then "go
// on") ends the line, not the area: its pace and block total go on.
TEST(ProgressPrinter, AnAreaKeepsItsPaceAndTotalAcrossAClosedLine) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressPrinter printer(out, false, clock);
    printer.Show({3, 0, 0, 448});
    clock.Advance(10000);
    printer.Show({3, 33, 60, 448});
    printer.Close();
    clock.Advance(10000);
    printer.Show({3, 72, 128, 385});  // 63 system blocks compared equal meanwhile
    const std::string text = out.str();
    EXPECT_NE(text.find("191/448 blocks  0:27 left"), std::string::npos) << text;
    EXPECT_EQ(text.find("/385"), std::string::npos) << text;
}

// The terminal's width read again on each resize: a narrower one ends the
// line, since the terminal may have wrapped it, and no line passes the width.
TEST(ProgressPrinter, FollowsTheTerminalsWidth) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressPrinter printer(out, true, clock, 80);
    printer.Show({3, 0, 0, 448});
    printer.SetWidth(30);
    clock.Advance(100);
    printer.Show({3, 10, 20, 448});
    printer.SetWidth(60);
    clock.Advance(100);
    printer.Show({3, 20, 40, 448});
    EXPECT_EQ(out.str(),
              "\rSUB CPU          0%  0/448 blocks  --:-- left\x1b[K\n"
              "\rSUB CPU   3%  --:-- left\x1b[K"
              "\rSUB CPU          7%  40/448 blocks  --:-- left\x1b[K");
}

TEST(ProgressBlock, RedrawsOneLinePerRadioInPlaceOnATerminal) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressBlock block(out, true, clock);
    block.AddRadio("00000001");
    block.AddRadio("2");
    block.ShowStatus(0, "connecting");
    block.ShowProgress(1, {3, 0, 0, 100});
    block.Draw();
    block.ShowProgress(1, {3, 128, 50, 100});
    block.Draw();  // too soon after the last draw
    clock.Advance(100);
    block.Draw();
    block.Close();
    EXPECT_EQ(out.str(),
              "00000001    connecting\x1b[K\n"
              "2           SUB CPU          0%  0/100 blocks  --:-- left\x1b[K\n"
              "\x1b[2F"
              "00000001    connecting\x1b[K\n"
              "2           SUB CPU         50%  50/100 blocks  --:-- left\x1b[K\n");
}

TEST(ProgressBlock, PrintsALinePerRadioAtEachTenthWhenNotATerminal) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressBlock block(out, false, clock);
    block.AddRadio("A1");
    block.AddRadio("B2");
    for (int units = 0; units <= 100; ++units) {
        block.ShowProgress(0, {1, units * 255 / 100, units, 100});
        block.ShowProgress(1, {5, units * 255 / 200, units / 2, 100});
    }
    block.ShowStatus(1, "completed");
    block.ShowStatus(1, "completed");
    const std::string text = out.str();
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 11 + 5 + 1) << text;  // 0% to 100%, 0% to 40%, the status once
    EXPECT_NE(text.find("A1          MAIN CPU       100%  100/100 blocks"), std::string::npos);
    EXPECT_NE(text.find("B2          IF DSP          40%  40/100 blocks"), std::string::npos)
        << text;
    EXPECT_NE(text.find("B2          completed\n"), std::string::npos);
}

// A narrower terminal may have wrapped the block's lines: the block starts
// anew below them instead of moving up over rows it cannot count. A wider
// one keeps each line on its row, so the block is redrawn in place.
TEST(ProgressBlock, FollowsTheTerminalsWidthWithoutStackingRows) {
    ManualTickClock clock;
    std::ostringstream out;
    cli::ProgressBlock block(out, true, clock, 80);
    block.AddRadio("00000001");
    block.ShowProgress(0, {3, 0, 0, 448});
    block.Draw();
    block.SetWidth(30);
    block.Draw();
    block.SetWidth(50);
    block.Draw();
    EXPECT_EQ(out.str(),
              "00000001    SUB CPU          0%  0/448 blocks  --:-- left\x1b[K\n"
              "00000001    SUB CPU   0%\x1b[K\n"
              "\x1b[1F00000001    SUB CPU   0%  --:-- left\x1b[K\n");
}

// -v: each write and read a line of its own, 16 bytes at most, and the
// session log still gets every byte.
TEST(ByteTrace, WritesAndReadsAsHexLinesAndPassesThemOn) {
    struct Counting final : LinkObserver {
        void Sent(const uint8_t*, size_t n) override { sent += n; }
        void Received(const uint8_t*, size_t n) override { received += n; }
        size_t sent = 0, received = 0;
    } log;
    std::ostringstream out;
    cli::ByteTrace trace(out, &log);
    const uint8_t poll[] = {0x05};
    std::vector<uint8_t> block(18);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xF0 + i);
    trace.Sent(poll, 1);
    trace.Received(block.data(), block.size());
    EXPECT_EQ(out.str(),
              "> 05\n"
              "< F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF\n"
              "< 00 01\n");
    EXPECT_EQ(log.sent, 1u);
    EXPECT_EQ(log.received, 18u);
}

}  // namespace
