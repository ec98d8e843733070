#include "usbfind/SysfsDevices.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/ComPortPath.h"
#include "usbfind/PortsFolder.h"
#include "usbfind/TextFile.h"

namespace usbfind {
namespace {

namespace fs = std::filesystem;

constexpr int kLettersForInterfaces = 26;
// Attribute values are short; a longer one is not what the kernel writes.
constexpr size_t kMaxAttributeLength = 255;

bool HasFile(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::optional<std::string> ReadAttribute(const fs::path& folder, const char* attribute) {
    return ReadFirstLine((folder / attribute).string(), kMaxAttributeLength);
}

// A usb-serial tty's device is a port below its interface; an ACM tty's device
// is the interface itself.
std::optional<fs::path> InterfaceFolder(const fs::path& ttyFolder) {
    std::error_code error;
    const fs::path device = fs::canonical(ttyFolder / "device", error);
    if (error) return std::nullopt;
    for (const fs::path& candidate : {device, device.parent_path()}) {
        if (HasFile(candidate / "bInterfaceNumber")) return candidate;
    }
    return std::nullopt;
}

// bInterfaceNumber is written as two hex digits.
std::optional<char> InterfaceLetter(const fs::path& interfaceFolder) {
    const auto text = ReadAttribute(interfaceFolder, "bInterfaceNumber");
    if (!text || text->empty() || text->size() > 2) return std::nullopt;
    char* end = nullptr;
    const long number = std::strtol(text->c_str(), &end, 16);
    if (*end != '\0' || number < 0 || number >= kLettersForInterfaces) return std::nullopt;
    return static_cast<char>('A' + number);
}

// The port n whose COM path leads to /dev/<ttyName>. With a ports folder set,
// COMn names the folder's entry, so a tty counts only where an undescribed
// entry of the folder links to it (a described one is listed from the folder).
int PortOfTty(const std::string& ttyName) {
    const int namedPort = platform::ComPortOfDeviceName(ttyName);
    const std::string folder = platform::PortsFolder();
    if (namedPort == 0 || folder.empty()) return namedPort;
    std::error_code error;
    const fs::path node = fs::canonical("/dev/" + ttyName, error);
    if (error) return 0;
    for (int port = platform::kFirstComPort; port <= platform::kLastComPort; ++port) {
        const fs::path target = fs::canonical(platform::ComPortPath(port), error);
        if (!error && target == node && !IsDescribedPort(folder, port)) return port;
    }
    return 0;
}

std::optional<std::string> TextOfTtyFolder(const fs::path& ttyFolder) {
    const auto interfaceFolder = InterfaceFolder(ttyFolder);
    if (!interfaceFolder) return std::nullopt;
    const auto letter = InterfaceLetter(*interfaceFolder);
    const fs::path usbDevice = interfaceFolder->parent_path();
    const auto product = ReadAttribute(usbDevice, "product");
    if (!letter || !product) return std::nullopt;
    const std::string serial = ReadAttribute(usbDevice, "serial").value_or("");
    std::string text = *product + " " + serial + " " + *letter;
    text.resize(std::min(text.size(), kMaxTextLength));
    return text;
}

std::optional<FoundDevice> DescribeTty(const fs::path& ttyFolder) {
    const int port = PortOfTty(ttyFolder.filename().string());
    if (port == 0) return std::nullopt;
    const auto text = TextOfTtyFolder(ttyFolder);
    if (!text) return std::nullopt;
    return FoundDevice{*text, port};
}

}  // namespace

std::optional<std::string> UsbTextOfTty(const std::string& sysfsRoot, const std::string& ttyName) {
    if (ttyName.empty() || ttyName.find('/') != std::string::npos || ttyName[0] == '.')
        return std::nullopt;
    return TextOfTtyFolder(fs::path(sysfsRoot) / "class" / "tty" / ttyName);
}

DeviceList ListUsbSerialDevices(const std::string& sysfsRoot) {
    DeviceList devices;
    std::error_code error;
    fs::directory_iterator entry(fs::path(sysfsRoot) / "class" / "tty", error), end;
    for (; !error && entry != end; entry.increment(error)) {
        if (auto device = DescribeTty(entry->path())) devices.push_back(*device);
    }
    std::sort(devices.begin(), devices.end(),
              [](const FoundDevice& a, const FoundDevice& b) { return a.port < b.port; });
    return devices;
}

}  // namespace usbfind
