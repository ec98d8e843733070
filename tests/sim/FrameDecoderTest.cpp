/*
 * Checks the simulator's decoding steps one by one on bytes built in memory: splitting a plain
 * stream into frames, undoing the scrambling of a stream, and descrambling and decoding image
 * records. The parser tests go through ParseAll, which gathers frames and errors, while the others
 * call their step directly. No step is fed from another's output here.
 */
#include <gtest/gtest.h>

#include "sim/FrameDecoder.h"
#include "sim/RadioImages.h"
#include "tests/sim/SimTestSupport.h"

using simtest::Bytes;

namespace {

struct Parsed {
    std::vector<sim::DecodedFrame> frames;
    std::vector<std::string> errors;
};

// One parser takes the whole input, so its state after an error carries into the next frame. Frame
// and Error are read right after the byte that produced them, before another Feed.
Parsed ParseAll(const Bytes& plain) {
    sim::FrameParser parser;
    Parsed out;
    for (uint8_t b : plain) {
        switch (parser.Feed(b)) {
            case sim::FrameParser::Result::kFrame:
                out.frames.push_back(parser.Frame());
                break;
            case sim::FrameParser::Result::kError:
                out.errors.push_back(parser.Error());
                break;
            case sim::FrameParser::Result::kNone:
                break;
        }
    }
    return out;
}

TEST(FrameParser, ReadsTheDocumentedDataFrameWithItsEscape) {
    // FE FE opens the frame, 00 is the command and the last FD ends it. The pair FF 0D stands for
    // a data byte FD, which would otherwise end the frame early: five operands come out of six
    // bytes.
    const Parsed p = ParseAll({0xFE, 0xFE, 0x00, 0x01, 0x23, 0x45, 0x10, 0xFF, 0x0D, 0xFD});
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_TRUE(p.errors.empty());
    EXPECT_EQ(p.frames[0].command, 0x00);
    EXPECT_EQ(p.frames[0].operands, (Bytes{0x01, 0x23, 0x45, 0x10, 0xFD}));
}

TEST(FrameParser, ReadsWordAndEndFramesAndEveryEscape) {
    const Parsed word = ParseAll({0xFE, 0xFE, 0x01, 0x12, 0xFF, 0x0D, 0xFD});
    ASSERT_EQ(word.frames.size(), 1u);
    EXPECT_EQ(word.frames[0].operands, (Bytes{0x12, 0xFD}));

    const Parsed end = ParseAll(simtest::PlainEndFrame());
    ASSERT_EQ(end.frames.size(), 1u);
    EXPECT_EQ(end.frames[0].command, 0x0F);
    EXPECT_EQ(end.frames[0].operands, (Bytes{0x01}));

    // These values include FE and FD, which unescaped would read as preamble and end. The address
    // comes out as the first three operands, high byte first, ahead of the data.
    const Bytes all = {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    const Parsed esc = ParseAll(simtest::PlainDataFrame(0x08, 0xFAFBFC, all));
    ASSERT_EQ(esc.frames.size(), 1u);
    EXPECT_EQ(esc.frames[0].operands, simtest::Join({0xFA, 0xFB, 0xFC}, all));
}

TEST(FrameParser, ReportsBrokenInputAndRecoversAtTheNextFrame) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"stray byte", {0x42}},
        {"broken preamble", {0xFE, 0x10}},
        {"bad escape", {0xFE, 0xFE, 0x00, 0xFF, 0x09}},
        {"preamble inside", {0xFE, 0xFE, 0x00, 0x12, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good frame follows the broken bytes directly, so the parser must report once and
        // still catch the next preamble. In the last case that makes three FE in a row: the
        // misplaced one and the two that open the end frame.
        const Parsed p = ParseAll(simtest::Join(c.bytes, simtest::PlainEndFrame()));
        EXPECT_EQ(p.errors.size(), 1u);
        ASSERT_EQ(p.frames.size(), 1u);
        EXPECT_EQ(p.frames[0].command, 0x0F);
    }
    Bytes endless{0xFE, 0xFE, 0x00};
    // Makes 2000 bytes in all, the three opening ones and 1997 of 0x11. No end byte comes, so the
    // parser has to give up on length alone.
    endless.resize(2000, 0x11);
    EXPECT_FALSE(ParseAll(endless).errors.empty());
}

TEST(StreamDescrambler, UndoesTheRunningScramblerAcrossSplitWrites) {
    Bytes plain;
    // 37 is odd, so the values run through all 256 bytes before they repeat; 600 bytes cover them
    // more than twice.
    for (int i = 0; i < 600; ++i) plain.push_back(static_cast<uint8_t>(i * 37 + 5));
    simtest::TestScrambler scrambler(0x63 ^ 0x12, 0xB6);
    // The scrambler keeps its state from the first 7 bytes to the rest. The descrambler is seeded
    // once and must run on across the split in the same way.
    const Bytes first = scrambler.Scramble(Bytes(plain.begin(), plain.begin() + 7));
    const Bytes rest = scrambler.Scramble(Bytes(plain.begin() + 7, plain.end()));
    sim::StreamDescrambler descrambler;
    descrambler.SetSeeds(0x63 ^ 0x12, 0xB6);
    Bytes back;
    for (uint8_t b : simtest::Join(first, rest)) back.push_back(descrambler.Next(b));
    EXPECT_EQ(back, plain);
}

TEST(ImageDescramble, IsItsOwnInverseAndRunsTheKeySum) {
    // 28 bytes are one more than the 27 of the key, so the last one shows whether the sum runs on
    // past the key's end.
    Bytes zeros(28, 0);
    sim::DescrambleImage(zeros.data(), zeros.size());
    const uint8_t key[27] = {0x12, 0x75, 0x50, 0xE5, 0x0A, 0x0C, 0x4A, 0xC3, 0x11,
                             0x53, 0x0F, 0xD9, 0xA4, 0xA9, 0x42, 0xBC, 0xB3, 0x17,
                             0xAE, 0xB9, 0x00, 0x05, 0x04, 0x1A, 0xDC, 0x1F, 0xCC};
    // The first key byte counts twice, as the starting value and again in the loop; the sum is
    // then cut to 8 bits.
    unsigned sum = key[0];
    for (uint8_t k : key) sum += k;
    EXPECT_EQ(zeros[27], static_cast<uint8_t>(sum));
    EXPECT_EQ(zeros[0], 0x12);

    Bytes data{1, 2, 3, 0xFF, 0x00, 0x80};
    const Bytes original = data;
    sim::DescrambleImage(data.data(), data.size());
    // Without this check a function that changed nothing would pass as its own inverse.
    EXPECT_NE(data, original);
    sim::DescrambleImage(data.data(), data.size());
    EXPECT_EQ(data, original);
}

TEST(ImageRecord, DecodesAddressesAndRefusesShortOrInvertedRecords) {
    const Bytes record = simtest::MakeRecord(0x00FFE0FC, {10, 20, 30, 40});
    sim::DecodedImage image;
    ASSERT_TRUE(sim::DecodeImageRecord({record.data(), record.size()}, image));
    EXPECT_EQ(image.first, 0x00FFE0FCu);
    EXPECT_EQ(image.bytes, (Bytes{10, 20, 30, 40}));

    // The addresses still span four bytes, FC to FF, but only three are left, so the length has to
    // be checked against them.
    const Bytes shortRecord(record.begin(), record.end() - 1);
    EXPECT_FALSE(sim::DecodeImageRecord({shortRecord.data(), shortRecord.size()}, image));
    Bytes inverted = record;
    inverted[4] = 0x00;  // last below first
    inverted[5] = 0x00;
    EXPECT_FALSE(sim::DecodeImageRecord({inverted.data(), inverted.size()}, image));
    EXPECT_FALSE(sim::DecodeImageRecord({nullptr, 0}, image));
}

}  // namespace
