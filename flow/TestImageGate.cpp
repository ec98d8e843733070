#include "flow/TestImageGate.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix98 pseudo-terminal slaves use these character-device majors.
constexpr unsigned kFirstPtyMajor = 136;
constexpr unsigned kLastPtyMajor = 143;

bool IsPseudoTerminal(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= kFirstPtyMajor && deviceMajor <= kLastPtyMajor;
}

}  // namespace

bool IsVirtualRadioPath(const std::string& devicePath) {
    return !devicePath.empty() && IsPseudoTerminal(devicePath);
}

std::string TestImageGate::Refusal(const std::string& devicePath) const {
    if (!synthetic || allowed || IsVirtualRadioPath(devicePath)) return {};
    return "Nothing was written: this build carries synthetic test images, not firmware for a "
           "real radio, and " +
           devicePath +
           " is not the virtual radio. To write these images anyway (a test rig), start "
           "again with " +
           kAllowOption + ".";
}
