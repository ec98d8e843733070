#include "app/PortFailureText.h"

namespace {

using platform::OpenFailure;
using platform::OpenFailureKind;

std::string DeviceName(const OpenFailure& failure) {
    return failure.path.empty() ? std::string("The port") : failure.path;
}

// Short enough to stay on two lines of the window above its buttons.
std::string PermissionText(const OpenFailure& failure) {
    std::string text = "No access to " + DeviceName(failure);
    if (failure.owner.empty()) return text + ": install the updater's udev rule.";
    text += " (owner " + failure.owner + ", group " + failure.group + "): install the udev rule";
    // Joining a group that may not open the device either would not help.
    if (!failure.groupMayOpen) return text + ", which gives you the port.";
    return text + ", or join " + failure.group + " (sudo usermod -aG " + failure.group +
           " $USER) and log in again.";
}

std::string InUseText(const OpenFailure& failure) {
    std::string text = DeviceName(failure) + " is in use by ";
    // The name is used only along with a process number above 0. Process 812 without a name reads
    // "a program (process 812)"; without a number the text says "another program", even if a name
    // is set.
    if (failure.holderPid > 0) {
        const std::string name = failure.holderName.empty() ? "a program" : failure.holderName;
        text += name + " (process " + std::to_string(failure.holderPid) + ")";
    } else {
        text += "another program";
    }
    return text + ". Close it and try again.";
}

}  // namespace

std::string PortFailureText(const OpenFailure& failure) {
    // There is no default case, so a compiler can warn when a new kind is left out; kNone leaves
    // the switch and gives the empty text.
    switch (failure.kind) {
        case OpenFailureKind::kPermissionDenied:
            return PermissionText(failure);
        case OpenFailureKind::kInUse:
            return InUseText(failure);
        case OpenFailureKind::kGone:
            return DeviceName(failure) + " is gone: the radio was unplugged or switched off.";
        case OpenFailureKind::kOther:
            return DeviceName(failure) + " cannot be opened: " + failure.detail + ".";
        case OpenFailureKind::kNone:
            break;
    }
    return {};
}
