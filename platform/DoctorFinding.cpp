#include "platform/DoctorFinding.h"

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

using K = FindingKind;
using C = DoctorCheck;
using W = FindingWeight;

// Remedies with a "%s" take the finding's detail: a group's name.
constexpr FindingRow kRows[] = {
    {K::kNoRadio, C::kRadio, W::kBlocks, "no-radio",
     "Connect the radio by USB and switch it on in its update mode."},
    {K::kRadioPort, C::kRadio, W::kFine, "radio-port", ""},
    {K::kVirtualPort, C::kRadio, W::kFine, "virtual-port", ""},
    {K::kPortsFolderEmpty, C::kRadio, W::kBlocks, "ports-folder-empty",
     "Start the virtual radio with that folder, or unset ZQ5310_PORTS to use the USB radio."},
    {K::kDeviceTextRefused, C::kRadio, W::kBlocks, "device-text-refused",
     "Unplug that device: it is not a radio, or one whose USB chip is faulty."},
    {K::kClaimedByBrltty, C::kRadio, W::kBlocks, "claimed-by-brltty",
     "Remove brltty (sudo apt remove brltty) or stop it (sudo systemctl mask --now "
     "brltty-udev.service brltty.service), then plug the radio in again."},
    {K::kClaimedByProgram, C::kRadio, W::kBlocks, "claimed-by-program",
     "Close that program, then plug the radio in again."},
    {K::kNoDriver, C::kRadio, W::kBlocks, "no-driver",
     "Plug the radio in again; if that does not help, load the serial drivers "
     "(sudo modprobe cdc_acm ftdi_sio)."},
    {K::kDriverWithoutPort, C::kRadio, W::kBlocks, "driver-without-port",
     "Plug the radio in again; if the port still does not appear, see dmesg."},
    {K::kNoNode, C::kRadio, W::kBlocks, "no-node",
     "Plug the radio in again; the system's device manager (udev) makes the node."},
    {K::kRuleMissing, C::kUdevRule, W::kBlocks, "rule-missing",
     "Install the zq5310-update package, which brings the rule, and plug the radio in again."},
    {K::kRuleMissingNoted, C::kUdevRule, W::kNote, "rule-missing",
     "Install the zq5310-update package, which brings the rule, and plug the radio in again."},
    {K::kRuleNotApplied, C::kUdevRule, W::kBlocks, "rule-not-applied",
     "Plug the radio in again (or: sudo udevadm trigger --subsystem-match=tty)."},
    {K::kRuleApplied, C::kUdevRule, W::kFine, "rule-applied", ""},
    {K::kNoUdevRecord, C::kUdevRule, W::kNote, "no-udev-record",
     "Without udev the rule cannot apply: join the port's group or give it to your user."},
    {K::kModemManagerProbes, C::kModemManager, W::kBlocks, "modemmanager-probes",
     "Stop it during the update: sudo systemctl stop ModemManager."},
    {K::kModemManagerKeptAway, C::kModemManager, W::kFine, "modemmanager-kept-away", ""},
    {K::kModemManagerAbsent, C::kModemManager, W::kFine, "modemmanager-absent", ""},
    {K::kModemManagerUnknown, C::kModemManager, W::kNote, "modemmanager-unknown",
     "Run the doctor as root to see it (sudo zq5310-update-cli --doctor)."},
    {K::kAccessGranted, C::kAccess, W::kFine, "access", ""},
    {K::kRemoteLogin, C::kAccess, W::kBlocks, "remote-login",
     "Join %s (sudo usermod -aG %s $USER), then log in again."},
    {K::kNewLoginNeeded, C::kAccess, W::kBlocks, "new-login-needed",
     "Log out and in again (or start a shell with: newgrp %s)."},
    {K::kNoAccess, C::kAccess, W::kBlocks, "no-access",
     "Install the udev rule and plug the radio in again, or join the port's group and log in "
     "again."},
    {K::kAccessListNotGiven, C::kAccess, W::kBlocks, "access-list-not-given",
     "Plug the radio in again while your desktop session is the active one at the computer (or: "
     "sudo udevadm trigger --subsystem-match=tty), or join %s (sudo usermod -aG %s $USER) and "
     "log in again."},
    {K::kHeldByProgram, C::kHolder, W::kBlocks, "held", "Close that program and try again."},
    {K::kProcessesHidden, C::kHolder, W::kNote, "processes-hidden",
     "Run the doctor as root to see them (sudo zq5310-update-cli --doctor)."},
    {K::kLatencyHigh, C::kLatency, W::kNote, "latency-high",
     "Install the udev rule, which sets the timer to 1 ms, and plug the radio in again."},
    {K::kLatencyLow, C::kLatency, W::kFine, "latency", ""},
    {K::kStateFolderUnusable, C::kStateFolder, W::kBlocks, "state-folder",
     "Make the folder yours with mode 0700, or set XDG_STATE_HOME to a folder of yours."},
    {K::kStateFolderUsable, C::kStateFolder, W::kFine, "state-folder", ""},
};

std::string Substitute(const char* pattern, const std::string& detail) {
    std::string text = pattern;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) {
        text.replace(at, 2, detail);
        at += detail.size();
    }
    return text;
}

}  // namespace

const FindingRow& RowOf(FindingKind kind) {
    const auto* row = std::find_if(std::begin(kRows), std::end(kRows),
                                   [kind](const FindingRow& r) { return r.kind == kind; });
    return *row;
}

std::string_view CheckName(DoctorCheck check) {
    switch (check) {
        case C::kRadio:
            return "radio";
        case C::kUdevRule:
            return "udev rule";
        case C::kModemManager:
            return "ModemManager";
        case C::kAccess:
            return "access";
        case C::kHolder:
            return "holder";
        case C::kLatency:
            return "latency";
        case C::kStateFolder:
            return "state folder";
    }
    return "";
}

DoctorFinding MakeFinding(FindingKind kind, std::string finding, std::string device,
                          const std::string& remedyDetail) {
    const FindingRow& row = RowOf(kind);
    return {kind,
            row.check,
            row.weight,
            std::move(finding),
            Substitute(row.remedy, remedyDetail),
            std::move(device)};
}

bool AnythingBlocks(const std::vector<DoctorFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const DoctorFinding& f) { return f.weight == FindingWeight::kBlocks; });
}

}  // namespace platform
