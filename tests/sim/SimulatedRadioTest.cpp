// The radio on simulated time: the line's byte times, and what a close or a
// silent owner does to the bytes in flight, all on a time only the test moves.
#include <gtest/gtest.h>

#include <vector>

#include "sim/RadioProtocol.h"
#include "sim/SimulatedRadio.h"

namespace {

constexpr int64_t kByteNs = 1'000'000'000LL * 10 / 38400;

sim::RadioConfig PacedRadio() {
    sim::RadioConfig config;
    config.port = 7;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.paced = true;
    return config;
}

class SimulatedRadioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(radio.Start()) << radio.LastError();
        ASSERT_TRUE(radio.UpdaterOpen(7));
    }
    void Poll() {
        const uint8_t poll = sim::kPollByte;
        ASSERT_TRUE(radio.UpdaterSend(&poll, 1));
    }
    sim::SimulatedRadio radio{PacedRadio()};
};

TEST_F(SimulatedRadioTest, EachByteCrossesTheLineInItsByteTimeAndNoSooner) {
    EXPECT_EQ(radio.NextEventNs(), sim::SimulatedRadio::kNever);
    Poll();
    EXPECT_EQ(radio.UpdaterUnsent(), 1u);
    EXPECT_EQ(radio.NextEventNs(), kByteNs);  // the poll reaches the radio
    struct Look {
        int64_t ns;
        size_t readable;
    };
    // The echo, then the 36 bytes of the identification block, back to back.
    const Look looks[] = {
        {kByteNs, 0}, {2 * kByteNs - 1, 0}, {2 * kByteNs, 1}, {3 * kByteNs, 2}, {38 * kByteNs, 37}};
    for (const Look& look : looks) {
        radio.AdvanceTo(look.ns);
        EXPECT_EQ(radio.UpdaterInputCount(), look.readable) << "at " << look.ns << " ns";
    }
    EXPECT_EQ(radio.UpdaterUnsent(), 0u);
    EXPECT_EQ(radio.NextEventNs(), sim::SimulatedRadio::kNever);
    std::vector<uint8_t> got(40);
    ASSERT_EQ(radio.UpdaterRead(got.data(), got.size()), 37u);
    EXPECT_EQ(got[0], sim::kPollByte);
    EXPECT_EQ(radio.Report().polls, 1);
}

TEST_F(SimulatedRadioTest, ACloseStillDeliversWhatWasSentButLosesTheAnswers) {
    Poll();
    radio.UpdaterClose();
    EXPECT_EQ(radio.Report().bytesReceived, 1);
    EXPECT_EQ(radio.Report().peerCloses, 1);
    EXPECT_EQ(radio.NextEventNs(), sim::SimulatedRadio::kNever);
    ASSERT_TRUE(radio.UpdaterOpen(7));
    radio.AdvanceTo(100 * kByteNs);
    EXPECT_EQ(radio.UpdaterInputCount(), 0u);
}

TEST_F(SimulatedRadioTest, OutputDiscardedBeforeItCrossesNeverReachesTheRadio) {
    const uint8_t polls[] = {sim::kPollByte, sim::kPollByte, sim::kPollByte};
    ASSERT_TRUE(radio.UpdaterSend(polls, 3));
    radio.AdvanceTo(kByteNs + kByteNs / 2);  // the second poll is on its way
    radio.UpdaterDiscardUnsent();
    radio.UpdaterClose();
    EXPECT_EQ(radio.Report().bytesReceived, 2);
}

// An adapter with a 16-ms timer holds the whole answer until the timer has
// run since its oldest byte: fewer than a packet's 62 bytes are waiting.
TEST(SimulatedRadio, AnAdapterHoldsTheAnswerUntilItsTimerHasRun) {
    sim::RadioConfig config = PacedRadio();
    config.latencyTimerMs = 16;
    sim::SimulatedRadio radio(config);
    ASSERT_TRUE(radio.Start());
    ASSERT_TRUE(radio.UpdaterOpen(7));
    const uint8_t poll = sim::kPollByte;
    ASSERT_TRUE(radio.UpdaterSend(&poll, 1));
    const int64_t held = 2 * kByteNs + 16'000'000;  // the echo's arrival, then the timer
    radio.AdvanceTo(38 * kByteNs);
    EXPECT_EQ(radio.UpdaterInputCount(), 0u) << "the whole answer is in the adapter";
    radio.AdvanceTo(held - 1);
    EXPECT_EQ(radio.UpdaterInputCount(), 0u);
    EXPECT_EQ(radio.NextEventNs(), held);
    radio.AdvanceTo(held);
    EXPECT_EQ(radio.UpdaterInputCount(), 37u);
}

TEST(SimulatedRadio, OnlyItsOwnPortOpens) {
    sim::SimulatedRadio radio(PacedRadio());
    EXPECT_FALSE(radio.UpdaterOpen(7)) << "not on the line before it starts";
    ASSERT_TRUE(radio.Start());
    EXPECT_FALSE(radio.UpdaterOpen(8));
    EXPECT_TRUE(radio.UpdaterOpen(7));
}

}  // namespace
