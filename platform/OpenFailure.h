#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Why a serial device could not be opened, as data for the front ends to
// put in words.
enum class OpenFailureKind : uint8_t {
    kNone,              // the last open succeeded, or none was tried
    kPermissionDenied,  // the user may not read and write the device
    kInUse,             // another program holds the device
    kGone,              // the device is not there (unplugged)
    kOther,             // anything else; `detail` says what
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::kNone;
    std::string path;  // the device as named by the port
    // kPermissionDenied: the device's owner and group, and whether the group
    // may read and write it.
    std::string owner;
    std::string group;
    bool groupMayOpen = false;
    // The package's udev rule is installed: then installing it is no remedy.
    bool ruleInstalled = false;
    // kInUse: the holding process, when /proc tells (pid 0 when it does not).
    int holderPid = 0;
    std::string holderName;
    // kOther: what went wrong, in the system's words.
    std::string detail;
};

}  // namespace platform
