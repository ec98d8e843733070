/*
 * Tests here run a virtual radio, mostly with a fault set in its configuration, talk to it through
 * its port as an updater would, and compare the bytes that come back. StartWith builds the radio
 * and AdvanceTo brings a fresh line to the exchange under test. Since the radio normally echoes
 * what it receives, expected values hold the sent bytes first and the answer after them. A
 * scenario that needs a second radio closes the line and destroys the first radio before starting
 * it.
 */
#include <gtest/gtest.h>

#include <random>

#include "tests/sim/RadioFixture.h"

using simtest::Bytes;
using simtest::Join;
using simtest::Text;

namespace {

class RadioFaults : public simtest::RadioFixture {
  protected:
    void StartWith(const sim::RadioFaults& faults) {
        sim::RadioConfig config = BaseConfig();
        config.faults = faults;
        StartRadio(config);
    }
    // Runs the exchanges of area 3 that come before the given one:
    // 0 select, 1 challenge, 2 kind, 3 version, 4 loader length.
    void AdvanceTo(simtest::SlaveLine& line, int step) {
        const auto& w = simtest::Wire(3);
        // Steps add up: step 3 runs the blocks for 1, 2 and 3, so the radio sees the exchanges in
        // order. Step 0 sends nothing, while step 1 covers the identity text and the 0x00 byte as
        // well as the select.
        if (step >= 1) {
            EXPECT_EQ(line.Exchange({w.select}, 1), (Bytes{w.select, 0xAA}));
            EXPECT_EQ(line.Exchange(Text(w.idText), 1), Join(Text(w.idText), {0x55}));
            EXPECT_EQ(line.Exchange({0x00}, 1), (Bytes{0x00, 0x00}));
        }
        if (step >= 2) {
            EXPECT_EQ(line.Exchange({0x3A}, 1), (Bytes{0x3A, 0x3A ^ 0x5C}));
        }
        if (step >= 3) {
            EXPECT_EQ(line.Exchange({0x1E}, 1), (Bytes{0x1E, 0xAA}));
        }
        if (step >= 4) {
            EXPECT_EQ(line.Exchange(Text("1.30-E01"), 1), Join(Text("1.30-E01"), {0xAA}));
        }
    }
};

TEST_F(RadioFaults, EchoFromByteNIsCorruptedOrMissing) {
    sim::RadioFaults corrupt;
    corrupt.echo = sim::EchoFault::kCorrupt;
    // Bytes are counted from 1 across exchanges. Each poll below sends one byte, so the second
    // poll is the one hit, and its echo 0x05 comes back as 0x04.
    corrupt.echoFromByte = 2;
    corrupt.echoByteCount = 1;
    StartWith(corrupt);
    auto line = Connect();
    EXPECT_EQ(line->Exchange({0x05}, 36).front(), 0x05);
    EXPECT_EQ(line->Exchange({0x05}, 36).front(), 0x04);
    EXPECT_EQ(line->Exchange({0x05}, 36).front(), 0x05);  // only one byte was hit
    line.reset();
    radio.reset();

    sim::RadioFaults drop;
    drop.echo = sim::EchoFault::kDrop;
    drop.echoFromByte = 1;
    StartWith(drop);
    line = Connect();
    // Write and Read are called separately because Exchange takes the first bytes it reads as the
    // echo. With the echo dropped it would count one answer byte as echo and then wait for a 37th
    // byte.
    ASSERT_TRUE(line->Write({0x05}));
    const Bytes answer = line->Read(36);
    ASSERT_EQ(answer.size(), 36u);  // the block without its echo in front
    EXPECT_EQ(answer.front(), '1');
    EXPECT_TRUE(line->ReadFor(100).empty());
    ASSERT_TRUE(line->Write({0x00}));
    EXPECT_EQ(line->Read(1), Bytes{0xAA});
    EXPECT_TRUE(line->ReadFor(100).empty());
}

TEST_F(RadioFaults, HandshakeFaultsChangeExactlyTheirAnswer) {
    struct Case {
        const char* name;
        sim::RadioFaults faults;
        int step;  // 0 select, 1 challenge, 2 kind, 3 version, 4 loader length
        Bytes sent;
        Bytes expected;
    };
    // Each row sets a single field on otherwise default faults, so a changed answer can be traced
    // to that field.
    auto make = [](auto set) {
        sim::RadioFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"no answer to select", make([](auto& f) { f.silentSelectArea = 3; }), 0, {0x01}, {0x01}},
        {"wrong challenge answer",
         make([](auto& f) { f.wrongChallengeArea = 3; }),
         1,
         {0x3A},
         {0x3A, 0x3A ^ 0x5C ^ 0x01}},
        {"refused kind", make([](auto& f) { f.refuseKindArea = 3; }), 2, {0x1E}, {0x1E, 0x00}},
        {"refused version", make([](auto& f) { f.refuseVersionArea = 3; }), 3, Text("1.30-E01"),
         Join(Text("1.30-E01"), {0x00})},
        {"wrong loader length",
         make([](auto& f) { f.wrongLoaderLengthArea = 3; }),
         4,
         {0x04, 0xAE},
         {0x04, 0xAE, 0x05, 0xAE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWith(c.faults);
        auto line = Connect();
        AdvanceTo(*line, c.step);
        // The answer count is what expected holds beyond the echo: 4 - 2 = 2 for the loader
        // length, but 1 - 1 = 0 for the silent select. In that case Exchange returns after the
        // echo, and only the ReadFor below proves the silence.
        EXPECT_EQ(line->Exchange(c.sent, c.expected.size() - c.sent.size()), c.expected);
        EXPECT_TRUE(line->ReadFor(100).empty());
        line.reset();
        // The next radio uses the same folder and port. Without this reset it would be constructed
        // while the old one still exists.
        radio.reset();
    }
}

TEST_F(RadioFaults, BlockAnswersCanBeWrongOrMissingFromFrameK) {
    sim::RadioFaults bad;
    bad.badAnswerArea = 5;
    // Frames are counted from 1, so the block at 0x100 is refused, and the one at 0x200 is
    // accepted again.
    bad.badAnswerFrame = 2;
    StartWith(bad);
    auto line = Connect();
    auto scr = simtest::OpenArea(*line, 5);
    const Bytes block(256, 0x12);
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x000, block)),
              Bytes{0xFB});
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x100, block)),
              Bytes{0xFA});
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x200, block)),
              Bytes{0xFB});
    line.reset();
    radio.reset();

    sim::RadioFaults silent;
    silent.silentArea = 5;
    silent.silentAfterFrame = 2;
    StartWith(silent);
    line = Connect();
    // A new session needs a new scrambler. The old one has moved on by a frame for every block
    // sent and would no longer match the radio's starting state.
    scr = simtest::OpenArea(*line, 5);
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x000, block)),
              Bytes{0xFB});
    // SendFrame reports a failure if the echo is short, so an empty result here means that the
    // frame was echoed in full and no answer followed within 300 ms.
    EXPECT_TRUE(
        simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x100, block), 1, 300).empty());
    EXPECT_EQ(line->Exchange({0x05}, 0), Bytes{0x05});  // still echoing, never answering
    EXPECT_TRUE(line->ReadFor(100).empty());
}

TEST_F(RadioFaults, VanishingInTheMiddleOfAnAreaDropsTheLinkAndComesBackIdle) {
    sim::RadioFaults vanish;
    vanish.vanishArea = 5;
    vanish.vanishAfterFrame = 2;
    StartWith(vanish);
    auto line = Connect();
    auto scr = simtest::OpenArea(*line, 5);
    const Bytes block(256, 0x34);
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x000, block)),
              Bytes{0xFB});
    // SendFrame would insist on a complete echo, which a radio that vanishes on this frame need
    // not deliver, so the frame is only written.
    line->Write(scr.Scramble(simtest::PlainDataFrame(0, 0x100, block)));
    ASSERT_TRUE(simtest::WaitUntil([&] { return line->HungUp(); }));
    line.reset();
    // Both conditions are needed: the count shows that the radio did go away, and being online
    // again means that Connect has a port to open.
    ASSERT_TRUE(
        simtest::WaitUntil([&] { return radio->Report().vanishes == 1 && radio->IsOnline(); }));
    line = Connect();
    EXPECT_EQ(Poll(*line).size(), 37u);
    // One block was accepted before the link dropped, yet an area left unfinished does not count
    // as written.
    EXPECT_TRUE(radio->Report().areasWritten.empty());
}

TEST_F(RadioFaults, ThePollCanBeAnsweredWith37BytesOrInTwoPieces) {
    sim::RadioFaults extra;
    extra.poll = sim::PollFault::kExtraByte;
    StartWith(extra);
    auto line = Connect();
    EXPECT_EQ(line->Exchange({0x05}, 37).size(), 38u);
    line.reset();
    radio.reset();

    sim::RadioFaults pieces;
    pieces.poll = sim::PollFault::kTwoPieces;
    pieces.pollPieceGapMs = 1000;
    StartWith(pieces);
    line = Connect();
    EXPECT_EQ(line->Exchange({0x05}, 18).size(), 19u);
    EXPECT_TRUE(line->ReadFor(100).empty());
    // The 3000 ms limit has to outlast the 1000 ms gap. The pieces are 18 + 18 = 36 bytes, with
    // the echo ahead of the first.
    EXPECT_EQ(line->Read(18, 3000).size(), 18u);
}

TEST_F(RadioFaults, FaultsCanBeClearedForARetry) {
    sim::RadioFaults silent;
    silent.silentSelectArea = 3;
    StartWith(silent);
    auto line = Connect();
    EXPECT_EQ(line->Exchange({0x01}, 1, 200), Bytes{0x01});
    radio->SetFaults(sim::RadioFaults{});
    EXPECT_EQ(line->Exchange({0x01}, 1), (Bytes{0x01, 0xAA}));
}

TEST_F(RadioFaults, BadInputIsAViolationAnsweredAsARadioWouldNeverACrash) {
    StartRadio(BaseConfig());
    auto line = Connect();
    // idle: an unknown byte is echoed only
    EXPECT_EQ(line->Exchange({0x77}, 1, 200), Bytes{0x77});
    // a wrong identity text gets no answer
    EXPECT_EQ(line->Exchange({0x01}, 1), (Bytes{0x01, 0xAA}));
    // This is the text of area 1, while select byte 0x01 chose area 3. The right text still works
    // afterwards, without a new select.
    EXPECT_EQ(line->Exchange(Text("OVAK3393M"), 1, 200), Text("OVAK3393M"));
    EXPECT_EQ(line->Exchange(Text("OVAK3393S"), 1), Join(Text("OVAK3393S"), {0x55}));
    line.reset();
    ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses == 1; }));

    line = Connect();
    auto scr = simtest::OpenArea(*line, 5);
    // a block of the wrong length, an unknown command, a block outside the area: 0xFA
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0, Bytes(10, 1))),
              Bytes{0xFA});
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0x33, 0, Bytes(256, 1))),
              Bytes{0xFA});
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0x20000, Bytes(256, 1))),
              Bytes{0xFA});
    // broken framing: no answer at all
    EXPECT_TRUE(
        simtest::SendFrame(*line, scr, {0xFE, 0xFE, 0x00, 0xFF, 0x01, 0xFD}, 1, 200).empty());
    // the stream is still in step: a good frame is accepted
    EXPECT_EQ(simtest::SendFrame(*line, scr, simtest::PlainDataFrame(0, 0, Bytes(256, 1))),
              Bytes{0xFB});

    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(5310);
    Bytes noise(20000);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    // Closing the port ends whatever the noise started; each close is awaited
    // so that the next opener's bytes are not taken for the old ones.
    for (int closes = 2; closes <= 3; ++closes) {
        // Only the length is compared, because answers provoked by the noise may be mixed in with
        // its echo.
        EXPECT_EQ(line->Exchange(noise, 0, 5000).size(), noise.size());
        line.reset();
        ASSERT_TRUE(simtest::WaitUntil([&] { return radio->Report().peerCloses == closes; }));
        line = Connect();
    }
    EXPECT_EQ(Poll(*line).size(), 37u);
    // This is a lower bound: six bad inputs were sent on purpose above, and the noise adds a
    // number that the test does not fix.
    EXPECT_GE(radio->Report().violations.size(), 7u);
}

}  // namespace
