#pragma once
#include <optional>
#include <string>

#include "usbfind/FoundDevice.h"

namespace usbfind {

// The USB serial devices under <sysfsRoot>/class/tty with the text
// "<product> <serial number> <letter>", the letter being 'A' plus the tty's USB
// interface number, in port order. A device whose port the COM namespace cannot
// name, or whose product or interface number cannot be read, is left out.
DeviceList ListUsbSerialDevices(const std::string& sysfsRoot);

// The text ListUsbSerialDevices gives the tty /dev/<ttyName>, whatever its
// port number; nothing for a tty that is not a USB serial port.
std::optional<std::string> UsbTextOfTty(const std::string& sysfsRoot, const std::string& ttyName);

}  // namespace usbfind
