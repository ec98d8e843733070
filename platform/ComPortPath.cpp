/*
 * Maps COM port numbers to device paths, and device names back to numbers, through one table, so
 * that both directions agree. ComPortPath reads the environment on each call and lets a folder set
 * there replace the table; ComPortOfDeviceName uses the table alone.
 */
#include "platform/ComPortPath.h"

#include <cstdlib>

namespace platform {
namespace {

constexpr int kDevicesPerFamily = 128;

struct Family {
    const char* prefix;
    int firstPort;
};
constexpr Family kFamilies[] = {{"ttyUSB", 1}, {"ttyACM", 129}};

// Digits only, no sign, no leading zeros beyond a lone "0": "ttyUSB01" is not a
// device the kernel would name.
int ParseIndex(const std::string& digits) {
    if (digits.empty() || digits.size() > 3) return -1;
    if (digits.size() > 1 && digits[0] == '0') return -1;
    int value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::string PortsFolder() {
    const char* folder = std::getenv("ZQ5310_PORTS");
    return folder ? std::string(folder) : std::string();
}

std::string ComPortPath(int portNumber) {
    if (portNumber < kFirstComPort || portNumber > kLastComPort) return {};
    const std::string folder = PortsFolder();
    if (!folder.empty()) return folder + "/COM" + std::to_string(portNumber);
    // Port 128 gives 127 / 128 = 0 and so ttyUSB127; port 129 gives 1 and so ttyACM0.
    const Family& family = kFamilies[(portNumber - 1) / kDevicesPerFamily];
    return std::string("/dev/") + family.prefix + std::to_string(portNumber - family.firstPort);
}

int ComPortOfDeviceName(const std::string& deviceName) {
    for (const Family& family : kFamilies) {
        const std::string prefix = family.prefix;
        if (deviceName.compare(0, prefix.size(), prefix) != 0) continue;
        const int index = ParseIndex(deviceName.substr(prefix.size()));
        // Three digits reach 999, so the range is checked here: ttyUSB128 would otherwise become
        // port 129, which belongs to ttyACM0.
        if (index < 0 || index >= kDevicesPerFamily) return 0;
        return family.firstPort + index;
    }
    return 0;
}

}  // namespace platform
