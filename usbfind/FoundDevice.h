#pragma once
#include <string>
#include <vector>

namespace usbfind {

// One device as the library reports it: its text and its COM port number.
struct FoundDevice {
    std::string text;
    int port = 0;
};

using DeviceList = std::vector<FoundDevice>;

// The longest device text the record holds with its terminating zero.
constexpr size_t kMaxTextLength = 539;

}  // namespace usbfind
