#pragma once
// Each reason a port can fail to open, with words its line must carry, for
// the tests of both front ends.
#include "platform/OpenFailure.h"

struct PortReasonCase {
    platform::OpenFailure failure;
    const char* expected;
};

inline platform::OpenFailure MakeFailure(platform::OpenFailureKind kind) {
    platform::OpenFailure f;
    f.kind = kind;
    f.path = "/dev/ttyUSB0";
    return f;
}

inline platform::OpenFailure HeldBy(int pid, const char* name) {
    platform::OpenFailure f = MakeFailure(platform::OpenFailureKind::kInUse);
    f.holderPid = pid;
    f.holderName = name;
    return f;
}

inline platform::OpenFailure Denied(bool groupMayOpen) {
    platform::OpenFailure f = MakeFailure(platform::OpenFailureKind::kPermissionDenied);
    f.owner = "root";
    f.group = "dialout";
    f.groupMayOpen = groupMayOpen;
    return f;
}

inline platform::OpenFailure DeniedWithTheRule() {
    platform::OpenFailure f = Denied(true);
    f.ruleInstalled = true;
    return f;
}

inline const PortReasonCase kPortReasons[] = {
    {HeldBy(812, "ModemManager"), "/dev/ttyUSB0 is in use by ModemManager (process 812)"},
    {MakeFailure(platform::OpenFailureKind::kInUse), "/dev/ttyUSB0 is in use by another program"},
    {Denied(true),
     "No access to /dev/ttyUSB0 (owner root, group dialout): install the udev rule, or join "
     "dialout (sudo usermod -aG dialout $USER) and log in again."},
    {Denied(false),
     "No access to /dev/ttyUSB0 (owner root, group dialout): install the udev rule, which gives "
     "you the port."},
    // The rule in place: installing it is no remedy.
    {DeniedWithTheRule(),
     "No access to /dev/ttyUSB0 (owner root, group dialout): the udev rule is installed; plug the "
     "radio in again while your session is the active one at the computer, or join dialout (sudo "
     "usermod -aG dialout $USER) and log in again."},
    {MakeFailure(platform::OpenFailureKind::kGone),
     "/dev/ttyUSB0 is gone: the radio was unplugged or switched off."},
};
