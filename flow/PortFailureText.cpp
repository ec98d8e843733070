#include "flow/PortFailureText.h"

#include <algorithm>
#include <iterator>

#include "flow/ResultTable.h"

namespace {

using platform::DoctorFinding;
using platform::FindingKind;

using platform::OpenFailure;
using platform::OpenFailureKind;

std::string DeviceName(const OpenFailure& failure) {
    return failure.path.empty() ? std::string("The port") : failure.path;
}

// Short enough to stay on two lines of the window above its buttons.
std::string PermissionText(const OpenFailure& failure) {
    std::string text = "No access to " + DeviceName(failure);
    if (failure.owner.empty()) return text + ": install the updater's udev rule.";
    text += " (owner " + failure.owner + ", group " + failure.group + ")";
    // The rule in place, the seat's access list did not reach this login.
    if (failure.ruleInstalled) {
        text +=
            ": the udev rule is installed; plug the radio in again while your session is "
            "the active one at the computer";
        if (!failure.groupMayOpen) return text + ".";
        return text + ", or join " + failure.group + " (sudo usermod -aG " + failure.group +
               " $USER) and log in again.";
    }
    text += ": install the udev rule";
    // Joining a group that may not open the device either would not help.
    if (!failure.groupMayOpen) return text + ", which gives you the port.";
    return text + ", or join " + failure.group + " (sudo usermod -aG " + failure.group +
           " $USER) and log in again.";
}

std::string InUseText(const OpenFailure& failure) {
    std::string text = DeviceName(failure) + " is in use by ";
    if (failure.holderPid > 0) {
        const std::string name = failure.holderName.empty() ? "a program" : failure.holderName;
        text += name + " (process " + std::to_string(failure.holderPid) + ")";
    } else {
        text += "another program";
    }
    return text + ". Close it and try again.";
}

// What keeps the search from seeing the radio's port.
constexpr FindingKind kHideThePort[] = {
    FindingKind::kClaimedByBrltty,   FindingKind::kClaimedByProgram, FindingKind::kNoDriver,
    FindingKind::kDriverWithoutPort, FindingKind::kNoNode,
};
// What keeps the port from being opened, by the open's failure.
constexpr FindingKind kDenyThePort[] = {
    FindingKind::kRuleMissing,    FindingKind::kRuleNotApplied, FindingKind::kRemoteLogin,
    FindingKind::kNewLoginNeeded, FindingKind::kNoAccess,
};
constexpr FindingKind kHoldThePort[] = {
    FindingKind::kHeldByProgram,
    FindingKind::kModemManagerProbes,
};

template <size_t N>
bool Among(const FindingKind (&kinds)[N], FindingKind kind) {
    return std::find(std::begin(kinds), std::end(kinds), kind) != std::end(kinds);
}

bool CanCause(int screen, const OpenFailure& failure, FindingKind kind) {
    if (screen == flow::kScreenNoRadio) return Among(kHideThePort, kind);
    switch (failure.kind) {
        case OpenFailureKind::kPermissionDenied:
            return Among(kDenyThePort, kind);
        case OpenFailureKind::kInUse:
            return Among(kHoldThePort, kind);
        default:
            return Among(kDenyThePort, kind) || Among(kHoldThePort, kind);
    }
}

// A finding about another port than the one that failed is not its reason.
bool Concerns(const DoctorFinding& finding, const OpenFailure& failure) {
    return finding.device.empty() || failure.path.empty() || finding.device == failure.path;
}

}  // namespace

std::string PortScreenReason(int screen, const OpenFailure& failure,
                             const std::vector<DoctorFinding>& findings) {
    if (screen != flow::kScreenNoRadio && screen != flow::kScreenPortAccess) return {};
    for (const DoctorFinding& finding : findings) {
        if (finding.weight == platform::FindingWeight::kBlocks &&
            CanCause(screen, failure, finding.kind) &&
            (screen == flow::kScreenNoRadio || Concerns(finding, failure)))
            return finding.finding + " " + finding.remedy;
    }
    return screen == flow::kScreenPortAccess ? PortFailureText(failure) : std::string();
}

std::string PortFailureText(const OpenFailure& failure) {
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
