#include "cli/FixedPortFinder.h"

#include <sys/stat.h>

#include <string>

#include "platform/ComPortPath.h"
#include "usbfind/DeviceIdentity.h"

namespace cli {

int FixedPortFinder::FindRadioPort() {
    identity.clear();
    const std::string device = DevicePath(port);
    struct stat info {};
    // stat follows a ports-folder or by-id link: a link to a vanished device is no radio.
    if (device.empty() || stat(device.c_str(), &info) != 0) return -1;
    identity = usbfind::IdentityOfDevicePath(sysfs, device);
    return port;
}

std::string FixedPortFinder::DevicePath(int n) const {
    return path.empty() ? platform::ComPortPath(n) : path;
}

}  // namespace cli
