/*
 * Tells a port by its ports-folder description first, and falls back to the USB device behind its
 * resolved path when there is none.
 */
#include "usbfind/DeviceIdentity.h"

#include <filesystem>

#include "usbfind/PortsFolder.h"
#include "usbfind/SysfsDevices.h"

namespace usbfind {

std::string IdentityOfDevicePath(const std::string& sysfsRoot, const std::string& devicePath) {
    namespace fs = std::filesystem;
    const fs::path given(devicePath);
    // The entry itself, not where it leads: the folder describes its own entries.
    if (const int port = PortOfEntryName(given.filename().string()); port != 0) {
        const std::string folder = given.has_parent_path() ? given.parent_path().string() : ".";
        if (auto text = DescribedText(folder, port)) return *text;
    }
    std::error_code error;
    const fs::path node = fs::canonical(given, error);
    // Only nodes directly in /dev qualify: /dev/ttyUSB0 passes, while /dev/pts/3 gives an empty
    // text.
    if (error || node.parent_path() != "/dev") return {};
    return UsbTextOfTty(sysfsRoot, node.filename().string()).value_or("");
}

}  // namespace usbfind
