/*
 * Plays the updater against the virtual radio for one area at a time. OpenArea runs the handshake
 * and returns a scrambler, which must then be passed to every SendFrame of that session, because
 * its state advances with each byte sent. WriteArea uses both the area table and the descrambled
 * built-in image to send the blocks, the sum and the end frame. Areas without a system range take
 * a shorter handshake and get their sum before the last block.
 */
#pragma once
// The updater's half of one area's exchange, written from the protocol, for
// driving the virtual radio byte by byte from a test.
#include <gtest/gtest.h>

#include <memory>

#include "firmware/BuiltInImages.h"
#include "sim/VirtualRadio.h"
#include "tests/sim/SimTestSupport.h"

namespace simtest {

struct AreaWire {
    int area;
    uint8_t select;
    const char* idText;
    uint8_t kind;
    // Subtracted from a stored image's first address to get the address used in frames. It is
    // nonzero for area 2 only, and loaders are not shifted.
    uint32_t bias;
    int blockSize;
    uint32_t systemStart, systemEnd;  // equal: none, and no loader
    uint32_t windowStart, windowEnd;
    // Covers the system range and the window together where both exist; in area 1 they meet at
    // 0xFFC000.
    uint32_t sumStart, sumEnd;
};

// clang-format off
inline const AreaWire kWires[] = {
    {1, 0x00, "OVAK3393M", 0x63, 0,          256, 0xFFC000, 0xFFFFFF, 0xF00000, 0xFFBFFF, 0xF00000, 0xFFFFFF},
    {2, 0x02, "OVAK3393F", 0x1E, 0x08000000, 128, 0,        0x3FFF,   0x4000,   0xBF7FF,  0,        0xBF7FF},
    {3, 0x01, "OVAK3393S", 0x1E, 0,          256, 0,        0x3FFF,   0x4000,   0x17FFF,  0,        0x17FFF},
    {4, 0x04, "OVAK3393D", 0x1E, 0,          256, 0,        0,        0x10000,  0x3FFFF,  0x10000,  0x3FFFF},
    {5, 0x03, "OVAK3393I", 0x1E, 0,          256, 0,        0,        0,        0x1FFFF,  0,        0x1FFFF},
};
// clang-format on

inline const AreaWire& Wire(int area) {
    // Areas are numbered from 1 to 5 in table order; the index is not checked.
    return kWires[area - 1];
}

// A built-in image descrambled on the test's side, at image addresses.
struct TestImage {
    uint32_t start = 0;
    Bytes bytes;
    uint8_t At(uint32_t address) const {
        // Addresses outside the image read as 0xFF, like erased flash, so blocks and sums can run
        // over gaps. The subtraction cannot wrap, as the start is tested first.
        return address >= start && address - start < bytes.size() ? bytes[address - start] : 0xFF;
    }
    Bytes Block(uint32_t address, int size) const {
        Bytes out;
        for (int i = 0; i < size; ++i) out.push_back(At(address + static_cast<uint32_t>(i)));
        return out;
    }
    uint16_t Sum(uint32_t from, uint32_t to) const {
        unsigned sum = 0;
        // The 64-bit counter lets the loop end even if the last address is 0xFFFFFFFF. The total
        // is then cut to 16 bits.
        for (uint64_t a = from; a <= to; ++a) sum += At(static_cast<uint32_t>(a));
        return static_cast<uint16_t>(sum);
    }
};

inline TestImage LoadTestImage(int area, bool loader) {
    const ImageRecordView view = BuiltInImageRecord(area, loader);
    TestImage image;
    // With no usable record the image stays empty and reads as 0xFF throughout.
    if (view.data == nullptr || view.size < 8) return image;
    // The record starts with its first and last address, low byte first and not scrambled. The
    // cast keeps the top byte from being shifted into the sign bit of an int.
    const uint32_t first = view.data[0] | view.data[1] << 8 | view.data[2] << 16 |
                           static_cast<uint32_t>(view.data[3]) << 24;
    image.bytes.assign(view.data + 8, view.data + view.size);
    ScrambleImage(image.bytes);  // its own inverse
    image.start = first - (loader ? 0 : Wire(area).bias);
    return image;
}

inline bool IsBlank(const Bytes& block) {
    for (uint8_t b : block) {
        if (b != 0xFF) return false;
    }
    return true;
}

constexpr uint8_t kMask = 0x5C;
constexpr uint8_t kSeed = 0xB6;

// Runs select to loader; returns the scrambler seeded for the frames. An
// empty version sends what an updater sends for the area's kind.
inline TestScrambler OpenArea(SlaveLine& line, int area, uint8_t challenge = 0x3A,
                              const std::string& version = "") {
    const AreaWire& w = Wire(area);
    EXPECT_EQ(line.Exchange({w.select}, 1), (Bytes{w.select, 0xAA}));
    EXPECT_EQ(line.Exchange(Text(w.idText), 1), Join(Text(w.idText), {0x55}));
    EXPECT_EQ(line.Exchange({0x00}, 1), (Bytes{0x00, 0x00}));
    EXPECT_EQ(line.Exchange({challenge}, 1),
              (Bytes{challenge, static_cast<uint8_t>(challenge ^ kMask)}));
    EXPECT_EQ(line.Exchange({w.kind}, 1), (Bytes{w.kind, 0xAA}));
    // For kind 0x1E and challenge 0x3A the first seed is 0x24. A first byte of 0xFE is then sent
    // as 0xFE ^ (0x24 + 0xB6) = 0x24.
    TestScrambler scrambler(static_cast<uint8_t>(w.kind ^ challenge), kSeed);
    const bool dsp = w.systemStart == w.systemEnd;
    const std::string text = !version.empty() ? version : dsp ? "0.00-000" : "1.30-E01";
    if (dsp) {
        // With no loader to send, both 0xAA answers follow the version text, and the frames come
        // next.
        EXPECT_EQ(line.Exchange(Text(text), 2), Join(Text(text), {0xAA, 0xAA}));
        return scrambler;
    }
    EXPECT_EQ(line.Exchange(Text(text), 1), Join(Text(text), {0xAA}));
    const TestImage loader = LoadTestImage(area, true);
    const auto n = loader.bytes.size();
    const Bytes length{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    EXPECT_EQ(line.Exchange(length, 2), Join(length, length));
    // The loader goes through the same scrambler as the frames, so the first frame continues from
    // the loader's last byte.
    const Bytes sent = scrambler.Scramble(loader.bytes);
    EXPECT_EQ(line.Exchange(sent, 1), Join(sent, {0xAA}));
    return scrambler;
}

// Sends one frame, checks its echo and returns the answers.
inline Bytes SendFrame(SlaveLine& line, TestScrambler& scrambler, const Bytes& plain,
                       size_t answers = 1, int timeoutMs = 3000) {
    const Bytes sent = scrambler.Scramble(plain);
    const Bytes got = line.Exchange(sent, answers, timeoutMs);
    if (got.size() < sent.size()) {
        ADD_FAILURE() << "echo short: " << got.size() << " of " << sent.size();
        return {};
    }
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin())) << "echo differs";
    return Bytes(got.begin() + static_cast<long>(sent.size()), got.end());
}

struct WriteCounts {
    int compares = 0;
    int writes = 0;
    // Covers block answers and, in areas without a loader, the answer to the sum frame. Compare
    // results and the final verdict are left out.
    bool allAnswersOk = true;
};

// The whole block writing of one area as the updater runs it, with a sum
// offset to send a wrong sum on purpose.
inline WriteCounts WriteArea(SlaveLine& line, TestScrambler& scr, int area, int sumOffset = 0,
                             uint8_t* verdict = nullptr) {
    const AreaWire& w = Wire(area);
    const TestImage image = LoadTestImage(area, false);
    WriteCounts counts;
    auto expectOk = [&](const Bytes& answer) {
        if (answer != Bytes{0xFB}) counts.allAnswersOk = false;
    };
    const uint32_t step = static_cast<uint32_t>(w.blockSize);
    const uint16_t sum = static_cast<uint16_t>(image.Sum(w.sumStart, w.sumEnd) + sumOffset);
    if (w.systemStart != w.systemEnd) {
        bool differs = false;
        // Comparing stops at the first block that differs. One difference is enough to have the
        // system range written from its start; with none, the loop after this one does not run at
        // all.
        for (uint32_t a = w.systemStart; a <= w.systemEnd && !differs; a += step) {
            ++counts.compares;
            differs = SendFrame(line, scr, PlainDataFrame(0x08, a, image.Block(a, w.blockSize))) !=
                      Bytes{0xFB};
        }
        for (uint32_t a = w.systemStart; differs && a <= w.systemEnd; a += step) {
            const Bytes block = image.Block(a, w.blockSize);
            // A block of 0xFF clears no bits, so sending it would change nothing in erased flash.
            if (IsBlank(block)) continue;
            ++counts.writes;
            expectOk(SendFrame(line, scr, PlainDataFrame(0x00, a, block)));
        }
        for (uint32_t a = w.windowStart; a <= w.windowEnd; a += step) {
            const Bytes block = image.Block(a, w.blockSize);
            if (IsBlank(block)) continue;
            ++counts.writes;
            expectOk(SendFrame(line, scr, PlainDataFrame(0x00, a, block)));
        }
        const Bytes answer = SendFrame(line, scr, PlainWordFrame(sum));
        // A verdict of 0 means that no answer came.
        if (verdict) *verdict = answer.empty() ? 0 : answer[0];
    } else {
        // For area 5 this is 0x1FFFF + 1 - 0x100 = 0x1FF00. The last block is held back because
        // the sum has to arrive before it.
        const uint32_t last = w.windowEnd + 1 - step;
        for (uint32_t a = w.windowStart; a < last; a += step) {
            ++counts.writes;
            expectOk(SendFrame(line, scr, PlainDataFrame(0x00, a, image.Block(a, w.blockSize))));
        }
        expectOk(SendFrame(line, scr, PlainWordFrame(sum)));
        ++counts.writes;
        // Two answers are due, first the one for the block and then the verdict on the sum.
        const Bytes answers =
            SendFrame(line, scr, PlainDataFrame(0x00, last, image.Block(last, w.blockSize)), 2);
        EXPECT_EQ(answers.size(), 2u);
        if (!answers.empty()) expectOk(Bytes{answers[0]});
        if (verdict) *verdict = answers.size() == 2 ? answers[1] : 0;
    }
    EXPECT_TRUE(SendFrame(line, scr, PlainEndFrame(), 0).empty());
    return counts;
}

}  // namespace simtest
