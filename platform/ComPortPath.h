#pragma once
#include <string>

namespace platform {

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 256;

// The device path of COM port n (1 to 256), or "" for a number outside that
// range. With ZQ5310_PORTS set, COMn lives in that folder; otherwise COM 1-128
// are /dev/ttyUSB0-127 and COM 129-256 are /dev/ttyACM0-127.
std::string ComPortPath(int portNumber);

// The inverse for a device name such as "ttyUSB3" or "ttyACM0": the COM port
// number, or 0 when the name is not one the mapping covers.
int ComPortOfDeviceName(const std::string& deviceName);

// The ZQ5310_PORTS folder, or "" when unset or empty.
std::string PortsFolder();

}  // namespace platform
