#include "app/TestImageGate.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Unix98 pseudo-terminal slaves use these character-device majors.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

bool IsPseudoTerminal(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target. A path that cannot be
    // examined counts as not virtual.
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= kFirstPtyMajor && deviceMajor <= kLastPtyMajor;
}

// The entry itself is in the folder (it is usually a link out of it), so its
// folder is compared, not where the link leads.
bool InFolder(const std::string& path, const std::string& folder) {
    std::error_code error;
    const fs::path parent = fs::weakly_canonical(fs::absolute(path, error).parent_path(), error);
    if (error) return false;
    const fs::path ports = fs::weakly_canonical(fs::absolute(folder, error), error);
    return !error && parent == ports;
}

}  // namespace

bool IsVirtualRadioPath(const std::string& devicePath, const std::string& portsFolder) {
    if (devicePath.empty() || portsFolder.empty()) return false;
    return InFolder(devicePath, portsFolder) && IsPseudoTerminal(devicePath);
}

std::string TestImageGate::Refusal(const std::string& devicePath,
                                   const std::string& portsFolder) const {
    if (!synthetic || allowed || IsVirtualRadioPath(devicePath, portsFolder)) return {};
    return "Nothing was written: this build carries synthetic test images, not firmware for a "
           "real radio, and " +
           devicePath +
           " is not the virtual radio. To write these images anyway (a test rig), start "
           "again with " +
           kAllowOption + ".";
}
