#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Whether a device text can name a radio. A radio's USB chip reports its
// product and serial number in a few dozen printable characters; a text with
// control characters, bytes that are not UTF-8 or far more length comes from a
// device that is not what it says, and is not taken for a radio.
namespace text {

enum class DeviceTextFault { kNone, kControl, kNotUtf8, kTooLong };

// Longer than any product and serial number a radio gives, short of a
// terminal line.
constexpr std::size_t kLongestDeviceText = 128;

DeviceTextFault FaultOfDeviceText(std::string_view text);

// What is wrong, to follow "its device text": "holds control characters".
std::string_view DeviceTextFaultWords(DeviceTextFault fault);

// A device whose text names the radio but which is not taken for one.
struct LeftOutDevice {
    int port = 0;
    std::string text;
    DeviceTextFault fault = DeviceTextFault::kNone;

    bool operator==(const LeftOutDevice&) const = default;
};

// One sentence that says which device was left out and why, its text made
// visible: for the terminal, the log and the window alike.
std::string LeftOutSentence(const LeftOutDevice& device);

}  // namespace text
