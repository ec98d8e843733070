#pragma once
#include <string>

namespace usbfind {

// The device text the search would report for the port at `devicePath`, for
// a port named by hand: a ports-folder entry COMn is told by its COMn.name
// file, and a path that leads to /dev/<tty> (a by-id link, say) by that tty's
// USB device under `sysfsRoot`. "" when neither tells anything.
std::string IdentityOfDevicePath(const std::string& sysfsRoot, const std::string& devicePath);

}  // namespace usbfind
