#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AccessList.h"

namespace platform {

// What udev's database holds of a device beyond its properties.
struct UdevMarks {
    bool initialized = false;  // udev has handled the device's event
    bool uaccess = false;      // tagged for the seat's access list
};

struct UsbTty {
    std::string name;     // e.g. "ttyUSB0"
    std::string node;     // e.g. "/dev/ttyUSB0"
    std::string syspath;  // the tty device's folder in sysfs
    bool modemManagerIgnores = false;
};

struct UsbInterface {
    std::string name;  // e.g. "1-2:1.0"
    std::string driver;
    std::vector<UsbTty> ttys;
};

struct UsbDevice {
    std::string name;  // e.g. "1-2"
    std::string product;
    std::string serial;
    std::string node;  // the usbfs node, "" when udev names none
    std::vector<UsbInterface> interfaces;
};

// A device node's owner, group, mode and access list.
struct NodeFacts {
    struct stat status {};
    AccessList list;
};

// Devices as udev sees them, read through libudev.
class SystemView {
  public:
    SystemView();
    ~SystemView();
    SystemView(const SystemView&) = delete;
    SystemView& operator=(const SystemView&) = delete;

    // The USB devices whose product text starts with `productPrefix`, with
    // their interfaces and the tty ports below each.
    std::vector<UsbDevice> UsbDevicesNamed(const std::string& productPrefix) const;
    UdevMarks MarksOf(const std::string& syspath) const;

  private:
    struct Handle;
    std::unique_ptr<Handle> handle;
};

// The node's facts, none when it is missing. The access list is read through
// the node opened for its path alone, which needs no right to the device.
std::optional<NodeFacts> ReadNodeFacts(const std::string& node);

}  // namespace platform
