#include <gtest/gtest.h>

#include <string>

#include "text/DeviceTextCheck.h"
#include "text/Utf8.h"
#include "text/VisibleText.h"

namespace {

struct DecodeCase {
    const char* name;
    std::string bytes;
    bool valid;
    char32_t code;  // when valid
    std::size_t length;
};

// Each border of each form, and each way a sequence can be wrong.
const DecodeCase kDecodeCases[] = {
    {"ascii", "A", true, U'A', 1},
    {"nul", std::string(1, '\0'), true, 0, 1},
    {"last one-byte", "\x7f", true, 0x7F, 1},
    {"first two-byte", "\xc2\x80", true, 0x80, 2},
    {"last two-byte", "\xdf\xbf", true, 0x7FF, 2},
    {"first three-byte", "\xe0\xa0\x80", true, 0x800, 3},
    {"before the surrogates", "\xed\x9f\xbf", true, 0xD7FF, 3},
    {"after the surrogates", "\xee\x80\x80", true, 0xE000, 3},
    {"last three-byte", "\xef\xbf\xbf", true, 0xFFFF, 3},
    {"first four-byte", "\xf0\x90\x80\x80", true, 0x10000, 4},
    {"last code point", "\xf4\x8f\xbf\xbf", true, 0x10FFFF, 4},
    {"euro then more", "\xe2\x82\xac!", true, 0x20AC, 3},
    {"lone continuation", "\x80", false, 0, 1},
    {"overlong slash, C0 lead", "\xc0\xaf", false, 0, 1},
    {"overlong, C1 lead", "\xc1\xbf", false, 0, 1},
    {"overlong three-byte", "\xe0\x9f\xbf", false, 0, 1},
    {"overlong four-byte", "\xf0\x8f\xbf\xbf", false, 0, 1},
    {"first surrogate", "\xed\xa0\x80", false, 0, 1},
    {"last surrogate", "\xed\xbf\xbf", false, 0, 1},
    {"beyond U+10FFFF, F4 lead", "\xf4\x90\x80\x80", false, 0, 1},
    {"F5 lead", "\xf5\x80\x80\x80", false, 0, 1},
    {"F8 lead", "\xf8\x88\x80\x80\x80", false, 0, 1},
    {"FF", "\xff", false, 0, 1},
    {"cut two-byte", "\xc3", false, 0, 1},
    {"cut three-byte", "\xe2\x82", false, 0, 1},
    {"cut four-byte", "\xf0\x9f\x93", false, 0, 1},
    {"continuation missing",
     "\xe2\x82"
     "A",
     false, 0, 1},
    {"ascii where a continuation belongs",
     "\xc3"
     "A",
     false, 0, 1},
};

TEST(Utf8, DecodesStrictly) {
    for (const DecodeCase& c : kDecodeCases) {
        SCOPED_TRACE(c.name);
        const text::Utf8Character got = text::DecodeUtf8(c.bytes);
        EXPECT_EQ(got.valid, c.valid);
        EXPECT_EQ(got.length, c.length);
        if (c.valid) {
            EXPECT_EQ(static_cast<uint32_t>(got.code), static_cast<uint32_t>(c.code));
        }
    }
}

TEST(Utf8, AWholeTextIsValidOnlyWhenEveryCharacterIs) {
    EXPECT_TRUE(text::IsValidUtf8(""));
    EXPECT_TRUE(text::IsValidUtf8("ZQ-5310 caf\xc3\xa9 \xf0\x9f\x93\xbb"));
    EXPECT_FALSE(text::IsValidUtf8("ZQ-5310 caf\xc3\xa9 \xf0\x9f\x93"));
    EXPECT_FALSE(text::IsValidUtf8("\x80ZQ-5310"));
    EXPECT_FALSE(text::IsValidUtf8("ZQ-5310 \xed\xa0\x80 A"));
}

struct VisibleCase {
    const char* name;
    std::string text;
    std::string shown;
};

const VisibleCase kVisibleCases[] = {
    {"a radio", "ZQ-5310 00000001 A", "ZQ-5310 00000001 A"},
    {"accents and wide letters kept", "caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
    {"title", "ZQ-5310 \x1b]0;TITLE\x07 A", "ZQ-5310 \\x1b]0;TITLE\\x07 A"},
    {"false line", "ZQ-5310 \rFirmware updating is completed.\x1b[K A",
     "ZQ-5310 \\x0dFirmware updating is completed.\\x1b[K A"},
    {"clear", "ZQ-5310 0000\x1b[2J0001 A", "ZQ-5310 0000\\x1b[2J0001 A"},
    {"newline, tab, nul, del", std::string("a\nb\tc\0d\x7f", 8), "a\\x0ab\\x09c\\x00d\\x7f"},
    {"C1 control sequence introducer",
     "x\xc2\x9b"
     "2J",
     "x\\xc2\\x9b2J"},
    {"right-to-left override",
     "ZQ-5310 \xe2\x80\xae"
     "A1 A",
     "ZQ-5310 \\xe2\\x80\\xaeA1 A"},
    {"line separator", "a\xe2\x80\xa8z", "a\\xe2\\x80\\xa8z"},
    {"not UTF-8", "a\xff\xc0\xafz", "a\\xff\\xc0\\xafz"},
    {"cut at the end", "ok\xe2\x82", "ok\\xe2\\x82"},
};

TEST(VisibleText, ShowsEveryControlAndStrayByte) {
    for (const VisibleCase& c : kVisibleCases) {
        SCOPED_TRACE(c.name);
        const std::string shown = text::VisibleText(c.text);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(text::VisibleText(shown), shown) << "made visible twice";
        EXPECT_TRUE(text::IsValidUtf8(shown));
        for (const char byte : shown) {
            const auto b = static_cast<unsigned char>(byte);
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << static_cast<int>(b);
        }
    }
}

TEST(DeviceTextCheck, TellsWhyATextNamesNoRadio) {
    using text::DeviceTextFault;
    const std::pair<std::string, DeviceTextFault> cases[] = {
        {"ZQ-5310 00000001 A", DeviceTextFault::kNone},
        {"ZQ-5310 caf\xc3\xa9 A", DeviceTextFault::kNone},
        {"ZQ-5310 " + std::string(text::kLongestDeviceText - 10, '0') + " A",
         DeviceTextFault::kNone},
        {"ZQ-5310 " + std::string(text::kLongestDeviceText - 9, '0') + " A",
         DeviceTextFault::kTooLong},
        {"ZQ-5310 \x1b]0;TITLE\x07 A", DeviceTextFault::kControl},
        {"ZQ-5310 \rFirmware updating is completed.\x1b[K A", DeviceTextFault::kControl},
        {"ZQ-5310 0000\x1b[2J0001 A", DeviceTextFault::kControl},
        {"ZQ-5310 00\xc2\x9b"
         "01 A",
         DeviceTextFault::kControl},
        {"ZQ-5310 \xe2\x80\xae"
         "10 A",
         DeviceTextFault::kControl},
        {"ZQ-5310 \xff\xfe A", DeviceTextFault::kNotUtf8},
        {"ZQ-5310 \xc0\xb1 A", DeviceTextFault::kNotUtf8},
        // A control is told before the rest, wherever it stands.
        {"ZQ-5310 \xff\x1b A", DeviceTextFault::kControl},
    };
    for (const auto& [deviceText, fault] : cases) {
        SCOPED_TRACE(text::VisibleText(deviceText));
        EXPECT_EQ(text::FaultOfDeviceText(deviceText), fault);
        EXPECT_EQ(text::DeviceTextFaultWords(fault).empty(), fault == DeviceTextFault::kNone);
    }
}

TEST(DeviceTextCheck, TheSentenceOfALeftOutDeviceShowsItsTextVisibly) {
    const text::LeftOutDevice device{3, "ZQ-5310 \x1b]0;TITLE\x07 A",
                                     text::DeviceTextFault::kControl};
    EXPECT_EQ(text::LeftOutSentence(device),
              "The device on COM3 is not taken for a radio: its device text "
              "\"ZQ-5310 \\x1b]0;TITLE\\x07 A\" holds control characters.");
}

}  // namespace
