/*
 * Exercises an in-memory image that keeps one contiguous used range inside a fixed-size window,
 * which the first reservation places in the address space. Reserving extends that range and
 * returns a pointer to write through; reads, blank checks and sums treat addresses outside it as
 * the fill byte. Filling forgets the range, so the next reservation can place the window
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/clsMotS.h"

namespace {

TEST(RomImage, NewBufferIsEmptyAndReadsFill) {
    clsMotS image(16);
    EXPECT_EQ(image.UsedStart(), -1);
    EXPECT_EQ(image.UsedLength(), 0);
    EXPECT_EQ(image.ByteAt(5), 0xFF);
    EXPECT_TRUE(image.IsBlank(0, 100));
}

TEST(RomImage, ReservationsMoveHeldBytesAndRespectTheWindow) {
    clsMotS image(16);
    uint8_t* first = image.Reserve(0x1000, 8);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 8; ++i) first[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(image.ByteAt(0x1000), 1);
    EXPECT_EQ(image.ByteAt(0x1007), 8);
    EXPECT_EQ(image.ByteAt(0x1008), 0xFF) << "inside the window but outside the used range";
    EXPECT_EQ(image.UsedStart(), 0x1000);
    EXPECT_EQ(image.UsedLength(), 8);

    // Reserving below moves the held bytes up and returns the start again.
    EXPECT_EQ(image.Reserve(0x0FFC, 4), first);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(image.ByteAt(0x1000 + i), i + 1);
    EXPECT_EQ(image.ByteAt(0x0FFC), 0xFF);
    EXPECT_EQ(image.UsedStart(), 0x0FFC);
    EXPECT_EQ(image.UsedLength(), 12);

    // The range now starts at 0x0FFC, so 0x100B lies 15 bytes in and takes the window's last slot.
    // The gap from 0x1008 counts as used too, which makes the length 16.
    EXPECT_EQ(image.Reserve(0x100B, 1), first + 15);
    EXPECT_EQ(image.UsedLength(), 16);
    EXPECT_EQ(image.Reserve(0x100C, 1), nullptr) << "17 bytes do not fit a 16-byte window";
    EXPECT_EQ(image.UsedLength(), 16);
    EXPECT_EQ(image.ByteAt(0x100C), 0xFF);
}

TEST(RomImage, RefusedReservations) {
    struct Case {
        const char* name;
        int address;
        int length;
    };
    const Case cases[] = {{"longer than the window", 0, 17},
                          {"negative address", -1, 4},
                          {"empty", 0, 0},
                          {"negative length", 0, -3},
                          {"past the 32-bit space", 0x7FFFFFF0, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsMotS image(16);
        EXPECT_EQ(image.Reserve(c.address, c.length), nullptr);
        EXPECT_EQ(image.UsedStart(), -1);
    }
}

TEST(RomImage, SumsWrapAt16Bits) {
    struct Case {
        int count;
        uint16_t sum;
    };
    // Nothing is reserved, so each byte counts as 0xFF: 0x200 of them make 0x1FE00, cut to 0xFE00,
    // and 0x101 make exactly 0xFFFF, the last sum before the wrap.
    const Case cases[] = {{0x200, 0xFE00}, {0x101, 0xFFFF}, {0x102, 0x00FE}, {0, 0}};
    clsMotS image(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // The end address is inclusive, so a count of 0 passes an end one below the start and must
        // sum to 0.
        EXPECT_EQ(image.Sum16(0x4000, 0x4000 + c.count - 1), c.sum);
    }
    EXPECT_EQ(image.Sum16(10, 9), 0);
}

TEST(RomImage, FillEmptiesAndTheNextReservationPlacesTheWindow) {
    clsMotS image(16);
    uint8_t* p = image.Reserve(0x20, 4);
    p[0] = 0x11;
    image.Fill(0);
    EXPECT_EQ(image.UsedStart(), -1);
    EXPECT_EQ(image.ByteAt(0x20), 0);
    EXPECT_EQ(image.ByteAt(12345), 0);
    ASSERT_NE(image.Reserve(0x5000, 16), nullptr);
    EXPECT_EQ(image.UsedStart(), 0x5000);
    EXPECT_EQ(image.ByteAt(0x500F), 0);
    EXPECT_TRUE(image.IsBlank(0x5000, 16));
}

// A fill that finds nothing reserved may skip its pass, but what a later
// reservation hands out must still hold the latest fill byte.
TEST(RomImage, RepeatedFillsLeaveNoStaleBytes) {
    clsMotS image(16);
    uint8_t* p = image.Reserve(0x20, 16);
    std::fill(p, p + 16, uint8_t{0x11});
    image.Fill(0xFF);
    image.Fill(0xFF);
    p = image.Reserve(0x40, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + 16, [](uint8_t b) { return b == 0xFF; }));
    // No reservation comes between these two fills, yet the second must not be skipped: the unused
    // buffer may hold 0 by now, which would show through the next pointer.
    image.Fill(0);
    image.Fill(0xFF);
    p = image.Reserve(0x40, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(std::all_of(p, p + 16, [](uint8_t b) { return b == 0xFF; }));
}

TEST(RomImage, ReadAndBlankTests) {
    clsMotS image(8);
    uint8_t* p = image.Reserve(100, 4);
    const uint8_t bytes[4] = {1, 0xFF, 3, 0xFF};
    std::copy(bytes, bytes + 4, p);
    std::vector<uint8_t> out(6, 0x55);
    // Addresses 99 and 104 lie outside the four held bytes and read as fill, yet they count
    // towards the 6 returned.
    EXPECT_EQ(image.Read(99, 6, out.data()), 6);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 1, 0xFF, 3, 0xFF, 0xFF}));
    EXPECT_TRUE(image.IsBlank(101, 1));
    EXPECT_FALSE(image.IsBlank(99, 3));
    EXPECT_TRUE(image.IsBlank(100, 0));
    uint8_t untouched = 0x55;
    EXPECT_EQ(image.Read(100, 0, &untouched), 0);
    EXPECT_EQ(untouched, 0x55);
}

}  // namespace
