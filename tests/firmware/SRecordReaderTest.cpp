/*
 * Checks the S-record parser on text held in memory, without files. Record builds well-formed
 * lines, and a few lines are written out by hand so that the parser is not tested only against
 * that helper. The good cases look at single bytes of the resulting image; the bad ones compare
 * the start of the error, with its line number, and a part of the reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/SRecordReader.h"

namespace {

// Builds one record with a correct count and checksum.
std::string Record(char type, const std::vector<uint8_t>& addressAndData) {
    // The count covers the address, the data and the checksum, but not itself. Record('5', {0x00,
    // 0x02}) has count 3 and sum 5, whose inverse is 0xFA, giving S5030002FA.
    const uint8_t count = static_cast<uint8_t>(addressAndData.size() + 1);
    // Starts with the count because put only writes and adds nothing to the sum.
    unsigned sum = count;
    std::string line = std::string("S") + type;
    char hex[3];
    auto put = [&](uint8_t b) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    };
    put(count);
    for (uint8_t b : addressAndData) {
        sum += b;
        put(b);
    }
    put(static_cast<uint8_t>(~sum));
    return line + "\n";
}

// A range of 256 bytes with both ends included, so an image offset is the address less kFirst.
constexpr uint32_t kFirst = 0x08000000;
constexpr uint32_t kLast = 0x080000FF;

TEST(SRecordReader, ReadsAllAddressWidthsAndFillsGapsWithErased) {
    const std::string text = Record('0', {0x00, 0x00, 'h', 'd', 'r'}) +
                             Record('3', {0x08, 0x00, 0x00, 0x10, 0xAA, 0xBB}) +
                             "S30C0800002011223344556677EF\r\n"  // written by hand, CRLF
                             "\n" +
                             Record('5', {0x00, 0x02}) + Record('7', {0x08, 0x00, 0x00, 0x00});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ReadSRecordText(text, kFirst, kLast, image, error)) << error;
    ASSERT_EQ(image.size(), 0x100u);
    EXPECT_EQ(image[0x10], 0xAA);
    EXPECT_EQ(image[0x11], 0xBB);
    EXPECT_EQ(image[0x20], 0x11);
    EXPECT_EQ(image[0x26], 0x77);
    // Unwritten bytes must be 0xFF before the first record, directly after its two bytes and at
    // the end of the range.
    EXPECT_EQ(image[0x00], 0xFF);
    EXPECT_EQ(image[0x12], 0xFF);
    EXPECT_EQ(image[0xFF], 0xFF);
}

TEST(SRecordReader, ReadsSixteenAndTwentyFourBitRecords) {
    // S1 has a two-byte and S2 a three-byte address; the S2 record lands on the last byte of the
    // range, which must still be accepted.
    const std::string text = Record('1', {0x00, 0x00, 0x01}) +
                             Record('2', {0x00, 0x00, 0xFF, 0x02}) + Record('9', {0x00, 0x00});
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ReadSRecordText(text, 0, 0xFF, image, error)) << error;
    EXPECT_EQ(image[0], 0x01);
    EXPECT_EQ(image[0xFF], 0x02);
}

struct BadCase {
    const char* name;
    std::string text;
    const char* message;  // the start of the error
    const char* detail;   // a part of the reason
};

TEST(SRecordReader, BadInputNamesTheLine) {
    const std::string good = Record('3', {0x08, 0x00, 0x00, 0x00, 0x01});
    // Some rows sit on an edge. "straddles the end" starts inside at 0x080000FF and must name
    // 0x08000100, the first address outside. "address wraps" would continue at 0 after 0xFFFFFFFF,
    // so an end address computed in 32 bits must not hide the error. "wrong record count" claims
    // two data records after one. The last two rows name no line, as the text as a whole is at
    // fault.
    const BadCase cases[] = {
        {"not hex", good + "S306080000G001F0\n", "line 2: ", "'G' is not a hex digit"},
        {"bad checksum", good + good + "S3060800000001F1\n",
         "line 3: ", "checksum 0xF1, expected 0xF0"},
        {"count too large", "S3080800000102F5\n", "line 1: ", "byte count 0x08"},
        {"odd digits", good + "S30608000001020\n", "line 2: ", "odd number"},
        {"not a record", good + "\n" + "hello\n", "line 3: ", "not an S-record"},
        {"lower-case s", "s3060800000001F0\n", "line 1: ", "not an S-record"},
        {"reserved type", "S4030000FC\n", "line 1: ", "record type S4"},
        {"letter type", "SX030000FC\n", "line 1: ", "record type SX"},
        {"too short for address", "S3030000FC\n", "line 1: ", "too short"},
        {"below range", Record('3', {0x07, 0xFF, 0xFF, 0xFF, 0x01}), "line 1: ", "outside"},
        {"above range", good + Record('3', {0x08, 0x00, 0x01, 0x00, 0x01}), "line 2: ", "outside"},
        {"straddles the end", Record('3', {0x08, 0x00, 0x00, 0xFF, 0x01, 0x02}),
         "line 1: ", "0x08000100"},
        {"address wraps", Record('3', {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}), "line 1: ", "outside"},
        {"wrong record count", good + Record('5', {0x00, 0x02}), "line 2: ", "record count 2"},
        {"no data", Record('0', {0x00, 0x00}) + Record('7', {0, 0, 0, 0}), "no data records", ""},
        {"empty", "", "no data records", ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(ReadSRecordText(c.text, kFirst, kLast, image, error));
        // The message has to stand at the very start of the error, while the detail may appear
        // anywhere in it.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        EXPECT_NE(error.find(c.detail), std::string::npos) << error;
    }
}

}  // namespace
