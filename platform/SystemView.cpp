/*
 * Answers questions about devices from two sources. SystemView asks libudev through one context
 * kept in its Handle, and UsbDevicesNamed() nests three scans, from USB device to interface to
 * tty, copying what it finds into plain structs. ReadNodeFacts() needs no context and asks the
 * kernel about a node directly. Without a udev context the scans find nothing and the marks stay
 * false; no error is reported.
 */
#include "platform/SystemView.h"

#include <fcntl.h>
#include <libudev.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {
namespace {

// An access list of a device node holds a handful of entries.
constexpr size_t kMaxAccessListBytes = 4096;

struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct EnumerateUnref {
    void operator()(udev_enumerate* list) const { udev_enumerate_unref(list); }
};
using DevicePtr = std::unique_ptr<udev_device, DeviceUnref>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, EnumerateUnref>;

// libudev returns null for an absent property or attribute, and building a std::string from null
// is undefined.
std::string Text(const char* value) {
    return value != nullptr ? value : "";
}

// A text shorter than the prefix never matches, and an empty prefix matches every text, even that
// of a device with no product.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Defined here so that the header needs no libudev types. The context may be null when udev_new()
// fails, so its users check it first.
struct SystemView::Handle {
    udev* context = udev_new();
    ~Handle() { udev_unref(context); }

    // Each device that a scan with `match` applied finds.
    template <typename Match, typename Visit>
    void Each(Match match, Visit visit) const {
        if (context == nullptr) return;
        const EnumeratePtr scan(udev_enumerate_new(context));
        if (!scan) return;
        // Matches must be added before the scan, which applies them.
        match(scan.get());
        udev_enumerate_scan_devices(scan.get());
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
            // The scan yields only sysfs paths, so each device is opened anew; one unplugged since
            // then gives null and is skipped. It is released after its visit, so a visitor must
            // copy what it wants to keep.
            const DevicePtr device(
                udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
            if (device) visit(device.get());
        }
    }

    // The children of `parent` of one subsystem and, when given, device type.
    template <typename Visit>
    void Children(udev_device* parent, const char* subsystem, const char* type, Visit visit) const {
        Each(
            [&](udev_enumerate* scan) {
                // The match takes in the whole subtree, which matters for ttys that sit some
                // levels below their interface. A null parent sets no limit.
                udev_enumerate_add_match_parent(scan, parent);
                udev_enumerate_add_match_subsystem(scan, subsystem);
                // The "usb" subsystem holds both devices and interfaces; DEVTYPE tells them apart.
                if (type != nullptr) udev_enumerate_add_match_property(scan, "DEVTYPE", type);
            },
            visit);
    }
};

SystemView::SystemView() : handle(std::make_unique<Handle>()) {}
SystemView::~SystemView() = default;

std::vector<UsbDevice> SystemView::UsbDevicesNamed(const std::string& productPrefix) const {
    std::vector<UsbDevice> found;
    const auto addTty = [](UsbInterface& interface, udev_device* tty) {
        // Only the exact value "1" counts as ignored; an absent property becomes "" and gives
        // false.
        const char* ignore = udev_device_get_property_value(tty, "ID_MM_DEVICE_IGNORE");
        interface.ttys.push_back({Text(udev_device_get_sysname(tty)),
                                  Text(udev_device_get_devnode(tty)),
                                  Text(udev_device_get_syspath(tty)), Text(ignore) == "1"});
    };
    handle->Children(nullptr, "usb", "usb_device", [&](udev_device* usb) {
        const std::string product = Text(udev_device_get_sysattr_value(usb, "product"));
        if (!StartsWith(product, productPrefix)) return;
        UsbDevice device{Text(udev_device_get_sysname(usb)),
                         product,
                         Text(udev_device_get_sysattr_value(usb, "serial")),
                         Text(udev_device_get_devnode(usb)),
                         {}};
        handle->Children(usb, "usb", "usb_interface", [&](udev_device* part) {
            UsbInterface interface {
                Text(udev_device_get_sysname(part)), Text(udev_device_get_driver(part)), {}
            };
            handle->Children(part, "tty", nullptr,
                             [&](udev_device* tty) { addTty(interface, tty); });
            // An interface without ttys is kept too, with an empty list.
            device.interfaces.push_back(std::move(interface));
        });
        found.push_back(std::move(device));
    });
    return found;
}

UdevMarks SystemView::MarksOf(const std::string& syspath) const {
    UdevMarks marks;
    if (handle->context == nullptr) return marks;
    const DevicePtr device(udev_device_new_from_syspath(handle->context, syspath.c_str()));
    // An unknown device gives the same two false marks as one that udev has not handled yet.
    if (!device) return marks;
    marks.initialized = udev_device_get_is_initialized(device.get()) > 0;
    marks.uaccess = udev_device_has_tag(device.get(), "uaccess") > 0;
    return marks;
}

std::optional<NodeFacts> ReadNodeFacts(const std::string& node) {
    // O_PATH does not call the driver's open, so looking at a serial port does not disturb it.
    const int fd = open(node.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    NodeFacts facts;
    const bool known = fstat(fd, &facts.status) == 0;
    std::string bytes(kMaxAccessListBytes, '\0');
    // fgetxattr() refuses an O_PATH descriptor, so the list is read through its /proc link, which
    // leads to the same node. The descriptor must stay open until then.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size =
        getxattr(byDescriptor.c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    close(fd);
    if (!known) return std::nullopt;
    // No list, or one over 4096 bytes, makes getxattr() return -1, and the parser then gets an
    // empty string; an answer of 44 trims the buffer to 44 bytes.
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    facts.list = ParseAccessList(bytes);
    return facts;
}

}  // namespace platform
