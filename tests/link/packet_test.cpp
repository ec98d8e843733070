#include <gtest/gtest.h>

#include <vector>

#include "link/clsPacket.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The radio's side of the scrambler, written from the algorithm.
struct Unscrambler {
    uint8_t chain;
    uint8_t counter;
    Bytes Run(const Bytes& in) {
        Bytes out;
        for (uint8_t b : in) {
            // The key is the previous plain byte plus a counter, both modulo 256. Because the
            // chain takes the plain byte, not the scrambled one, a single wrong byte also spoils
            // those after it.
            const uint8_t p = static_cast<uint8_t>(b ^ static_cast<uint8_t>(chain + counter));
            out.push_back(p);
            chain = p;
            ++counter;
        }
        return out;
    }
};

// The seeds a codec starts from, as the radio has them built in.
constexpr uint8_t kRadioChainSeed = 0x27;
constexpr uint8_t kRadioCounterSeed = 0x4E;

Bytes Frame(const clsPacket& codec) {
    Bytes out(static_cast<size_t>(codec.FrameLength()));
    codec.CopyFrame(out.data());
    return out;
}

Bytes DataFramePlain(const Bytes& data, int address, uint8_t command) {
    clsPacket codec;
    codec.BuildDataFrame(data.data(), address, static_cast<int>(data.size()), command);
    return Unscrambler{kRadioChainSeed, kRadioCounterSeed}.Run(Frame(codec));
}

TEST(FrameCodec, DataFrameBytesBeforeScrambling) {
    // The commands' bytes are the radio's: write 0x00, compare 0x08.
    EXPECT_EQ(DataFramePlain({0x10, 0xFD}, 0x012345, clsPacket::kCommandWrite),
              (Bytes{0xFE, 0xFE, 0x00, 0x01, 0x23, 0x45, 0x10, 0xFF, 0x0D, 0xFD}));
    EXPECT_EQ(DataFramePlain({}, 0xFAFBFC, clsPacket::kCommandCompare),
              (Bytes{0xFE, 0xFE, 0x08, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0x0C, 0xFD}));
    EXPECT_EQ(DataFramePlain({0x01}, 0x7F123456, 0x00),
              (Bytes{0xFE, 0xFE, 0x00, 0x12, 0x34, 0x56, 0x01, 0xFD}))
        << "the top 8 address bits are dropped";
}

TEST(FrameCodec, FrameLengths) {
    struct Case {
        const char* name;
        uint8_t dataByte;
        size_t length;
    };
    // Two start bytes, the command, three address bytes and the end byte make 7: 7 + 256 = 263, or
    // 7 + 2 * 256 = 519 with every data byte doubled.
    const Case cases[] = {{"no escapes", 0x5A, 263}, {"every byte escaped", 0xFF, 519}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsPacket codec;
        const Bytes data(256, c.dataByte);
        codec.BuildDataFrame(data.data(), 0x001000, 256, 0x00);
        EXPECT_EQ(static_cast<size_t>(codec.FrameLength()), c.length);
    }
}

TEST(FrameCodec, WordAndEndFrames) {
    clsPacket codec;
    Unscrambler radio{kRadioChainSeed, kRadioCounterSeed};
    codec.BuildWordFrame(0x12FD);
    EXPECT_EQ(radio.Run(Frame(codec)), (Bytes{0xFE, 0xFE, 0x01, 0x12, 0xFF, 0x0D, 0xFD}));
    codec.BuildEndFrame();
    EXPECT_EQ(codec.FrameLength(), 5);
    EXPECT_EQ(radio.Run(Frame(codec)), (Bytes{0xFE, 0xFE, 0x0F, 0x01, 0xFD}));
}

TEST(FrameCodec, EscapeTable) {
    const Bytes in = {0x00, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
    // Every byte may turn into two, so the output needs twice the input's size; here 2 plain and 6
    // escaped bytes give 14.
    Bytes out(2 * in.size());
    const int n = clsPacket::Escape(out.data(), in.data(), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    EXPECT_EQ(out, (Bytes{0x00, 0xF9, 0xFF, 0x0A, 0xFF, 0x0B, 0xFF, 0x0C, 0xFF, 0x0D, 0xFF, 0x0E,
                          0xFF, 0x0F}));
}

TEST(FrameCodec, ScramblingRunsOnFromFrameToFrame) {
    const Bytes data = {1, 2, 3, 0xFA};
    clsPacket codec;
    codec.SetSeeds(0x11, 0xB6);
    codec.BuildDataFrame(data.data(), 0x200, 4, 0x00);
    const Bytes first = Frame(codec);
    codec.BuildDataFrame(data.data(), 0x200, 4, 0x00);
    const Bytes second = Frame(codec);
    EXPECT_NE(first, second) << "the state must run on";

    // One Scramble over the two plain frames joined gives the same bytes.
    Bytes plain = Unscrambler{0x11, 0xB6}.Run(first);
    // A separate copy is needed because a vector's insert may not take a range from the vector
    // itself.
    const Bytes onePlain = plain;
    plain.insert(plain.end(), onePlain.begin(), onePlain.end());
    clsPacket joined;
    joined.SetSeeds(0x11, 0xB6);
    joined.Scramble(plain.data(), static_cast<int>(plain.size()));
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(plain, both);

    codec.SetSeeds(0x11, 0xB6);
    codec.BuildDataFrame(data.data(), 0x200, 4, 0x00);
    EXPECT_EQ(Frame(codec), first) << "same seeds, same frame";
}

TEST(FrameCodec, SplitScramblingIsUndoneWithTheStartState) {
    Bytes input(300);
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + 5);
    Bytes buffer = input;
    clsPacket codec;
    // Counter 0xFF wraps to 0 after the first byte, whose key is 0xA5 + 0xFF = 0xA4 modulo 256.
    codec.SetSeeds(0xA5, 0xFF);
    codec.Scramble(buffer.data(), 7);
    codec.Scramble(buffer.data() + 7, 1);
    codec.Scramble(buffer.data() + 8, static_cast<int>(buffer.size()) - 8);
    EXPECT_NE(buffer, input);
    Unscrambler radio{0xA5, 0xFF};
    EXPECT_EQ(radio.Run(buffer), input);
}

TEST(FrameCodec, CopyingDoesNotAdvanceTheState) {
    clsPacket a;
    clsPacket b;
    a.BuildEndFrame();
    b.BuildEndFrame();
    // Only a is copied before the second build, so a copy that moved the state on would make the
    // last frames differ.
    EXPECT_EQ(Frame(a), Frame(a));
    a.BuildEndFrame();
    b.BuildEndFrame();
    EXPECT_EQ(Frame(a), Frame(b));
}

}  // namespace
