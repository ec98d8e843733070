/*
 * Checks the flash model directly, without a radio or a port. Version texts are read back through
 * the identification block, whose fields lie in the area order 1, 3, 2, 5, 4 with lengths 8, 8, 8,
 * 4 and 8. Other tests cover the comparison with the loaded images and the rules for programming,
 * erasing and summing.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/RadioFlash.h"

namespace {

std::string IdentText(const sim::RadioFlash& flash) {
    const auto block = flash.IdentBlock();
    return std::string(block.begin(), block.end());
}

sim::RadioFlash FlashWithImages() {
    sim::RadioFlash flash;
    EXPECT_TRUE(flash.LoadImages(sim::BuiltInImageRecords()));
    for (int area = 1; area <= sim::kAreaCount; ++area) {
        EXPECT_TRUE(flash.Preset(area, sim::FlashPreset::kImages));
    }
    return flash;
}

TEST(RadioFlash, BlankAreasReportTheBlankPatterns) {
    sim::RadioFlash flash;
    EXPECT_EQ(IdentText(flash),
              std::string("X.XX-EXX") + "X.XX-XXX" + "X.XX-XXX" + "    " + "        ");
    EXPECT_FALSE(flash.EqualsImage(1));  // no images loaded
}

TEST(RadioFlash, ImagesReportTheirVersionsInBlockOrder) {
    const sim::RadioFlash flash = FlashWithImages();
    // area 1, area 3, area 2, area 5, area 4 (wide characters reshaped behind a '0')
    EXPECT_EQ(IdentText(flash),
              "1.30-E01"
              "1.30-E01"
              "1.30-001"
              "0130"
              "01300001");
    for (int area = 1; area <= sim::kAreaCount; ++area) EXPECT_TRUE(flash.EqualsImage(area));
}

TEST(RadioFlash, VersionTextsGoIntoFlashAndComeBackInTheBlock) {
    struct Case {
        const char* name;
        int area;
        const char* text;
        size_t offset;
    };
    // The offsets follow the block order, not the area number: area 2 comes third, at 8 + 8 = 16,
    // and area 4 last, at 24 + 4 = 28.
    const Case cases[] = {
        {"older main", 1, "1.20-E01", 0},     {"region J", 1, "1.30-J01", 0},
        {"bad characters", 3, "1.30_E01", 8}, {"newer controller", 2, "1.40-001", 16},
        {"older IF DSP", 5, "0120", 24},      {"newer DV DSP", 4, "01400001", 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::RadioFlash flash = FlashWithImages();
        ASSERT_TRUE(flash.SetVersionText(c.area, c.text));
        const std::string block = IdentText(flash);
        EXPECT_EQ(block.substr(c.offset, std::string(c.text).size()), c.text);
        EXPECT_FALSE(flash.EqualsImage(c.area));
        // A version text must change its own area only, so the other four still have to match
        // their images.
        for (int other = 1; other <= sim::kAreaCount; ++other) {
            if (other != c.area) {
                EXPECT_TRUE(flash.EqualsImage(other));
            }
        }
    }
    sim::RadioFlash flash;
    EXPECT_FALSE(flash.SetVersionText(5, "1.30-E01"));  // area 5 holds four characters
    ASSERT_TRUE(flash.SetVersionText(2, "1.10-001"));   // blank flash: the pointer is made too
    EXPECT_EQ(IdentText(flash).substr(16, 8), "1.10-001");
}

TEST(RadioFlash, ProgrammingOnlyClearsBitsAndStaysInsideTheArea) {
    sim::RadioFlash flash;
    const uint8_t first[2] = {0x0F, 0xF0};
    const uint8_t second[2] = {0xFF, 0x3C};
    ASSERT_TRUE(flash.Program(3, 0x4000, first, 2));
    // Programming ANDs the new byte into the old one: 0x0F & 0xFF stays 0x0F, and 0xF0 & 0x3C
    // gives 0x30.
    ASSERT_TRUE(flash.Program(3, 0x4000, second, 2));
    EXPECT_EQ(flash.ByteAt(3, 0x4000), 0x0F);
    EXPECT_EQ(flash.ByteAt(3, 0x4001), 0x30);
    // The first byte would fit at the last address of area 3, but the second would fall outside,
    // so the call is refused.
    EXPECT_FALSE(flash.Program(3, 0x17FFF, first, 2));
    EXPECT_FALSE(flash.Program(1, 0x000000, first, 2));  // area 1 starts at 0xF00000
    flash.Erase(3, 0x4000, 0x40FF);
    EXPECT_EQ(flash.ByteAt(3, 0x4001), 0xFF);
    // The erased bytes FF FF differ from FF 3C in the second byte only.
    EXPECT_EQ(flash.Compare(3, 0x4000, second, 2), 1);
    // The end address is included: 0xFF + 0xFF = 0x1FE.
    EXPECT_EQ(flash.Sum16(3, 0x4000, 0x4001), 0x1FE);
}

}  // namespace
