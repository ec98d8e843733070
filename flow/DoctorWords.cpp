#include "flow/DoctorWords.h"

#include "text/DeviceTextCheck.h"
#include "text/VisibleText.h"

namespace {

using platform::FindingFacts;
using platform::FindingKind;

constexpr const char* kProductPrefix = "ZQ-5310";
constexpr const char* kRuleName = "70-zq5310.rules";

std::string ProcessText(const platform::FileHolder& process) {
    return (process.name.empty() ? std::string("a program") : process.name) + " (process " +
           std::to_string(process.pid) + ")";
}

std::string Program(const FindingFacts& facts) {
    return facts.process ? ProcessText(*facts.process) : std::string("a program");
}

// A device names itself: its words are shown with every control visible.
std::string Label(const FindingFacts& facts) {
    return text::VisibleText(facts.product + (facts.serial.empty() ? "" : " " + facts.serial)) +
           " (USB " + facts.usbName + ")";
}

std::string Interface(const FindingFacts& facts) {
    return Label(facts) + " interface " + facts.interface;
}

std::string PortFacts(const FindingFacts& facts) {
    return "owner " + facts.owner + ", group " + facts.group + ", mode " + facts.mode +
           (facts.accessList ? ", with an access list" : ", no access list");
}

std::string PortsFolder(const FindingFacts& facts) {
    return "The ports folder " + facts.folder + " (ZQ5310_PORTS)";
}

std::string Refused(const FindingFacts& facts) {
    const std::string who = facts.comPort > 0
                                ? "COM" + std::to_string(facts.comPort) + " of the ports folder"
                                : "The USB device " + facts.usbName;
    return who + " is not taken for a radio: its device text \"" +
           text::VisibleText(facts.deviceText) + "\" " +
           std::string(text::DeviceTextFaultWords(facts.fault)) + ".";
}

std::string RuleNotApplied(const FindingFacts& facts) {
    return "The udev rule is installed but not applied to " + facts.node + " (" +
           (facts.uaccess ? "" : "no uaccess tag") +
           (facts.uaccess || facts.modemManagerIgnores ? "" : ", ") +
           (facts.modemManagerIgnores ? "" : "ID_MM_DEVICE_IGNORE not set") + ").";
}

std::string RemoteLogin(const FindingFacts& facts) {
    const std::string how = facts.login == platform::SeatLogin::kRemote
                                ? "You are logged in remotely"
                                : "This login is not at the computer's seat";
    return how + ", where the udev rule gives no access to " + facts.node + " (" +
           PortFacts(facts) + ").";
}

std::string ModemManagerWords(const FindingFacts& facts, bool probes) {
    const std::string runs = Program(facts) + " runs";
    if (!probes) return runs + "; the udev rule keeps it away from the radio.";
    if (facts.node.empty()) return runs + " and nothing keeps it away from the radio's port.";
    return runs + " and may probe " + facts.node + " (ID_MM_DEVICE_IGNORE not set).";
}

std::string StateFolderWords(const FindingFacts& facts, bool usable) {
    const std::string folder = "The state folder " + facts.folder;
    if (!usable) return folder + " cannot be used: " + facts.reason + ".";
    if (facts.missing) return folder + " does not exist yet; the updater makes it.";
    return folder + " is usable.";
}

std::string ToJoin(const std::string& group) {
    return "join " + group + " (sudo usermod -aG " + group + " $USER)";
}

}  // namespace

std::string FindingWords(const platform::DoctorFinding& finding) {
    const FindingFacts& f = finding.facts;
    switch (finding.kind) {
        case FindingKind::kNoRadio:
            return std::string("No USB device with the product text ") + kProductPrefix +
                   " is connected.";
        case FindingKind::kRadioPort:
            return Label(f) + " has its serial port " + f.node + ".";
        case FindingKind::kVirtualPort:
            return PortsFolder(f) + " offers COM" + std::to_string(f.comPort) +
                   ", a port that is not USB.";
        case FindingKind::kPortsFolderEmpty:
            return PortsFolder(f) + " offers no port.";
        case FindingKind::kDeviceTextRefused:
            return Refused(f);
        case FindingKind::kClaimedByBrltty:
        case FindingKind::kClaimedByProgram:
            return Interface(f) + " has no serial port: " +
                   (f.process ? ProcessText(*f.process) + " claims it."
                              : std::string("a program this login cannot see claims it."));
        case FindingKind::kNoDriver:
            return Interface(f) + " has no serial port: no driver is bound to it.";
        case FindingKind::kDriverWithoutPort:
            return Interface(f) + " has no serial port: its driver " + f.driver + " made none.";
        case FindingKind::kNoNode:
            return "The radio's port " + f.node + " has no device node.";
        case FindingKind::kRuleMissing:
        case FindingKind::kRuleMissingNoted:
            return std::string("The updater's udev rule (") + kRuleName + ") is not installed.";
        case FindingKind::kRuleNotApplied:
            return RuleNotApplied(f);
        case FindingKind::kRuleApplied:
            if (f.node.empty()) return "The udev rule is installed: " + f.folder + ".";
            return "The udev rule is applied to " + f.node +
                   " (uaccess tag, ID_MM_DEVICE_IGNORE=1).";
        case FindingKind::kNoUdevRecord:
            return "udev has no record of " + f.node + ": udev does not run here.";
        case FindingKind::kModemManagerProbes:
            return ModemManagerWords(f, true);
        case FindingKind::kModemManagerKeptAway:
            return ModemManagerWords(f, false);
        case FindingKind::kModemManagerAbsent:
            return "ModemManager does not run.";
        case FindingKind::kModemManagerUnknown:
            return "Whether ModemManager runs cannot be seen: /proc hides the processes of "
                   "other users (hidepid).";
        case FindingKind::kAccessGranted:
            return "You may read and write " + f.node + " (" + PortFacts(f) + ").";
        case FindingKind::kRemoteLogin:
            return RemoteLogin(f);
        case FindingKind::kNewLoginNeeded:
            return "You were made a member of " + f.group +
                   " after this login began, so it does not count yet for " + f.node + ".";
        case FindingKind::kNoAccess:
            return "No access to " + f.node + " (" + PortFacts(f) + ").";
        case FindingKind::kAccessListNotGiven:
            return "The udev rule is installed, but " + f.node + " gives this login no access (" +
                   PortFacts(f) + ").";
        case FindingKind::kHeldByProgram:
            return f.node + " is in use by " + Program(f) + ".";
        case FindingKind::kProcessesHidden:
            return "Whether another user's program holds " + f.node +
                   " is unknown: processes of other users are hidden from this login.";
        case FindingKind::kLatencyHigh:
            return "The adapter of " + f.node + " holds received bytes up to " +
                   std::to_string(f.latencyMs) +
                   " ms (latency timer); the updater asks for 1 ms, and runs slower if the driver "
                   "refuses.";
        case FindingKind::kLatencyLow:
            return "The adapter of " + f.node + " passes bytes on after " +
                   std::to_string(f.latencyMs) + " ms (latency timer).";
        case FindingKind::kStateFolderUnusable:
            return StateFolderWords(f, false);
        case FindingKind::kStateFolderUsable:
            return StateFolderWords(f, true);
    }
    return {};
}

std::string RemedyWords(const platform::DoctorFinding& finding) {
    const std::string& group = finding.facts.group;
    switch (finding.kind) {
        case FindingKind::kNoRadio:
            return "Connect the radio by USB and switch it on in its update mode.";
        case FindingKind::kPortsFolderEmpty:
            return "Start the virtual radio with that folder, or unset ZQ5310_PORTS to use the USB "
                   "radio.";
        case FindingKind::kDeviceTextRefused:
            return "Unplug that device: it is not a radio, or one whose USB chip is faulty.";
        case FindingKind::kClaimedByBrltty:
            return "Remove brltty (sudo apt remove brltty) or stop it (sudo systemctl mask --now "
                   "brltty-udev.service brltty.service), then plug the radio in again.";
        case FindingKind::kClaimedByProgram:
            return "Close that program, then plug the radio in again.";
        case FindingKind::kNoDriver:
            return "Plug the radio in again; if that does not help, load the serial drivers "
                   "(sudo modprobe cdc_acm ftdi_sio).";
        case FindingKind::kDriverWithoutPort:
            return "Plug the radio in again; if the port still does not appear, see dmesg.";
        case FindingKind::kNoNode:
            return "Plug the radio in again; the system's device manager (udev) makes the node.";
        case FindingKind::kRuleMissing:
        case FindingKind::kRuleMissingNoted:
            return "Install the zq5310-update package, which brings the rule, and plug the radio "
                   "in again.";
        case FindingKind::kRuleNotApplied:
            return "Plug the radio in again (or: sudo udevadm trigger --subsystem-match=tty).";
        case FindingKind::kNoUdevRecord:
            return "Without udev the rule cannot apply: join the port's group or give it to your "
                   "user.";
        case FindingKind::kModemManagerProbes:
            return "Stop it during the update: sudo systemctl stop ModemManager.";
        case FindingKind::kModemManagerUnknown:
            return "Run the doctor as root to see it (sudo zq5310-update-cli --doctor).";
        case FindingKind::kRemoteLogin:
            return "Join " + group + " (sudo usermod -aG " + group + " $USER), then log in again.";
        case FindingKind::kNewLoginNeeded:
            return "Log out and in again (or start a shell with: newgrp " + group + ").";
        case FindingKind::kNoAccess:
            return "Install the udev rule and plug the radio in again, or join the port's group "
                   "and log in again.";
        case FindingKind::kAccessListNotGiven:
            return "Plug the radio in again while your desktop session is the active one at the "
                   "computer (or: sudo udevadm trigger --subsystem-match=tty), or " +
                   ToJoin(group) + " and log in again.";
        case FindingKind::kHeldByProgram:
            return "Close that program and try again.";
        case FindingKind::kProcessesHidden:
            return "Run the doctor as root to see them (sudo zq5310-update-cli --doctor).";
        case FindingKind::kLatencyHigh:
            return "Install the udev rule, which sets the timer to 1 ms, and plug the radio in "
                   "again.";
        case FindingKind::kStateFolderUnusable:
            return "Make the folder yours with mode 0700, or set XDG_STATE_HOME to a folder of "
                   "yours.";
        case FindingKind::kRadioPort:
        case FindingKind::kVirtualPort:
        case FindingKind::kRuleApplied:
        case FindingKind::kModemManagerKeptAway:
        case FindingKind::kModemManagerAbsent:
        case FindingKind::kAccessGranted:
        case FindingKind::kLatencyLow:
        case FindingKind::kStateFolderUsable:
            return {};
    }
    return {};
}
