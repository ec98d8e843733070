/*
 * Reads a folder in which an entry COMn stands for a port and COMn.name holds its device text.
 * PortOfEntryName filters the names during a listing, and the paths are then rebuilt from the
 * number, so a port's entry and its description are found by the same rule.
 */
#include "usbfind/PortsFolder.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/ComPortPath.h"
#include "usbfind/TextFile.h"

namespace usbfind {
namespace {

const std::string kEntryPrefix = "COM";
const std::string kNameSuffix = ".name";

std::string EntryPath(const std::string& folder, int port) {
    return folder + "/" + kEntryPrefix + std::to_string(port);
}

// A registration whose terminal went away (a stale link) is no device present.
bool LeadsToCharacterDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

}  // namespace

int PortOfEntryName(const std::string& entryName) {
    if (entryName.compare(0, kEntryPrefix.size(), kEntryPrefix) != 0) return 0;
    const std::string digits = entryName.substr(kEntryPrefix.size());
    // Three digits at most keep std::stoi from overflowing; "COM007" fails on its leading zero,
    // and "COM300" is left to the range check.
    if (digits.empty() || digits.size() > 3 || digits[0] == '0') return 0;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int port = std::stoi(digits);
    return port >= platform::kFirstComPort && port <= platform::kLastComPort ? port : 0;
}

std::optional<std::string> DescribedText(const std::string& folder, int port) {
    auto text = ReadFirstLine(EntryPath(folder, port) + kNameSuffix, kMaxTextLength);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// Tests existence alone, so an empty description file counts here though DescribedText gives
// nothing for it.
bool IsDescribedPort(const std::string& folder, int port) {
    struct stat info {};
    return stat((EntryPath(folder, port) + kNameSuffix).c_str(), &info) == 0;
}

DeviceList ListDescribedPorts(const std::string& folder) {
    DeviceList devices;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error), end;
    // A folder that cannot be opened gives an empty list; an error midway ends the loop with the
    // ports found so far.
    for (; !error && entry != end; entry.increment(error)) {
        const int port = PortOfEntryName(entry->path().filename().string());
        if (port == 0) continue;
        const std::string path = EntryPath(folder, port);
        if (!LeadsToCharacterDevice(path)) continue;
        const auto text = DescribedText(folder, port);
        if (!text) continue;
        devices.push_back({*text, port});
    }
    std::sort(devices.begin(), devices.end(),
              [](const FoundDevice& a, const FoundDevice& b) { return a.port < b.port; });
    return devices;
}

}  // namespace usbfind
