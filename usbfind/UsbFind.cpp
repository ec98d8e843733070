// The search library: the USB serial devices of sysfs, then the described
// ports of the ZQ5310_PORTS folder.
#define USBFIND_BUILDING
#include "usbfind/UsbFind.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/ComPortPath.h"
#include "usbfind/PortsFolder.h"
#include "usbfind/SysfsDevices.h"
#include "usbfind/SysfsRoot.h"

namespace {

// What one search found, kept until CloseDll so that GetUsbDev reads a stable
// list however the devices come and go meanwhile.
struct SearchContext {
    usbfind::DeviceList devices;
};

SearchContext* ContextOf(void* context) {
    return static_cast<SearchContext*>(context);
}

usbfind::DeviceList ListAllDevices() {
    usbfind::DeviceList devices = usbfind::ListUsbSerialDevices(usbfind::SysfsRoot());
    const std::string folder = platform::PortsFolder();
    if (!folder.empty()) {
        usbfind::DeviceList described = usbfind::ListDescribedPorts(folder);
        devices.insert(devices.end(), described.begin(), described.end());
    }
    return devices;
}

void FillRecord(const usbfind::FoundDevice& device, DeviceRecord& record) {
    const size_t length = std::min(device.text.size(), usbfind::kMaxTextLength);
    std::memcpy(record.text, device.text.data(), length);
    record.text[length] = '\0';
    record.port = device.port;
}

}  // namespace

extern "C" {

void* OpenDll(void) {
    return new (std::nothrow) SearchContext;
}

int SearchUsbDev(void* context) {
    SearchContext* search = ContextOf(context);
    if (search == nullptr) return 0;
    search->devices = ListAllDevices();
    if (search->devices.size() > static_cast<size_t>(INT_MAX)) search->devices.resize(INT_MAX);
    return static_cast<int>(search->devices.size());
}

int GetUsbDev(void* context, int index, DeviceRecord* record) {
    if (record == nullptr) return -1;
    std::memset(record, 0, sizeof *record);
    const SearchContext* search = ContextOf(context);
    if (search == nullptr || index < 0 || static_cast<size_t>(index) >= search->devices.size())
        return -1;
    FillRecord(search->devices[static_cast<size_t>(index)], *record);
    return 0;
}

int CloseDll(void* context) {
    // The context came from OpenDll; ownership comes back here.
    std::unique_ptr<SearchContext> search(ContextOf(context));
    return 0;
}

}  // extern "C"
