#include "text/DeviceTextCheck.h"

#include "text/Utf8.h"
#include "text/VisibleText.h"

namespace text {

DeviceTextFault FaultOfDeviceText(std::string_view text) {
    bool utf8 = true;
    for (std::string_view rest = text; !rest.empty();) {
        const Utf8Character c = DecodeUtf8(rest);
        if (c.valid && IsHiddenControl(c.code)) return DeviceTextFault::kControl;
        utf8 = utf8 && c.valid;
        rest.remove_prefix(c.length);
    }
    if (!utf8) return DeviceTextFault::kNotUtf8;
    if (text.size() > kLongestDeviceText) return DeviceTextFault::kTooLong;
    return DeviceTextFault::kNone;
}

std::string_view DeviceTextFaultWords(DeviceTextFault fault) {
    switch (fault) {
        case DeviceTextFault::kControl:
            return "holds control characters";
        case DeviceTextFault::kNotUtf8:
            return "is not UTF-8";
        case DeviceTextFault::kTooLong:
            return "is longer than a radio's";
        case DeviceTextFault::kNone:
            break;
    }
    return "";
}

std::string LeftOutSentence(const LeftOutDevice& device) {
    return "The device on COM" + std::to_string(device.port) +
           " is not taken for a radio: its device text \"" + VisibleText(device.text) + "\" " +
           std::string(DeviceTextFaultWords(device.fault)) + ".";
}

}  // namespace text
