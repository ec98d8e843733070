#pragma once
#include <optional>
#include <string>

#include "usbfind/FoundDevice.h"

namespace usbfind {

// The port number n of a folder entry named exactly "COMn" (1 to 256, no
// leading zeros), or 0 for any other name.
int PortOfEntryName(const std::string& entryName);

// Every COMn entry of `folder` that leads to a character device and has a
// COMn.name file beside it whose first line is not empty, in port order.
DeviceList ListDescribedPorts(const std::string& folder);

// The first line of the COMn.name file of port n in `folder`, when not empty.
std::optional<std::string> DescribedText(const std::string& folder, int port);

// True when `folder` has a COMn.name file for port n: such a port is told by
// the folder, not by what it points to.
bool IsDescribedPort(const std::string& folder, int port);

}  // namespace usbfind
