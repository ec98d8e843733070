#include "platform/DoctorFinding.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace platform {
namespace {

using K = FindingKind;
using C = DoctorCheck;
using W = FindingWeight;

constexpr FindingRow kRows[] = {
    {K::kNoRadio, C::kRadio, W::kBlocks, "no-radio"},
    {K::kRadioPort, C::kRadio, W::kFine, "radio-port"},
    {K::kVirtualPort, C::kRadio, W::kFine, "virtual-port"},
    {K::kPortsFolderEmpty, C::kRadio, W::kBlocks, "ports-folder-empty"},
    {K::kDeviceTextRefused, C::kRadio, W::kBlocks, "device-text-refused"},
    {K::kClaimedByBrltty, C::kRadio, W::kBlocks, "claimed-by-brltty"},
    {K::kClaimedByProgram, C::kRadio, W::kBlocks, "claimed-by-program"},
    {K::kNoDriver, C::kRadio, W::kBlocks, "no-driver"},
    {K::kDriverWithoutPort, C::kRadio, W::kBlocks, "driver-without-port"},
    {K::kNoNode, C::kRadio, W::kBlocks, "no-node"},
    {K::kRuleMissing, C::kUdevRule, W::kBlocks, "rule-missing"},
    {K::kRuleMissingNoted, C::kUdevRule, W::kNote, "rule-missing"},
    {K::kRuleNotApplied, C::kUdevRule, W::kBlocks, "rule-not-applied"},
    {K::kRuleApplied, C::kUdevRule, W::kFine, "rule-applied"},
    {K::kNoUdevRecord, C::kUdevRule, W::kNote, "no-udev-record"},
    {K::kModemManagerProbes, C::kModemManager, W::kBlocks, "modemmanager-probes"},
    {K::kModemManagerKeptAway, C::kModemManager, W::kFine, "modemmanager-kept-away"},
    {K::kModemManagerAbsent, C::kModemManager, W::kFine, "modemmanager-absent"},
    {K::kModemManagerUnknown, C::kModemManager, W::kNote, "modemmanager-unknown"},
    {K::kAccessGranted, C::kAccess, W::kFine, "access"},
    {K::kRemoteLogin, C::kAccess, W::kBlocks, "remote-login"},
    {K::kNewLoginNeeded, C::kAccess, W::kBlocks, "new-login-needed"},
    {K::kNoAccess, C::kAccess, W::kBlocks, "no-access"},
    {K::kAccessListNotGiven, C::kAccess, W::kBlocks, "access-list-not-given"},
    {K::kHeldByProgram, C::kHolder, W::kBlocks, "held"},
    {K::kProcessesHidden, C::kHolder, W::kNote, "processes-hidden"},
    {K::kLatencyHigh, C::kLatency, W::kNote, "latency-high"},
    {K::kLatencyLow, C::kLatency, W::kFine, "latency"},
    {K::kStateFolderUnusable, C::kStateFolder, W::kBlocks, "state-folder"},
    {K::kStateFolderUsable, C::kStateFolder, W::kFine, "state-folder"},
};

}  // namespace

// Searches by kind, so the rows need not follow the order of the enum. The reference points into a
// constant table and stays valid for the whole run.
const FindingRow& RowOf(FindingKind kind) {
    const auto* row = std::find_if(std::begin(kRows), std::end(kRows),
                                   [kind](const FindingRow& r) { return r.kind == kind; });
    // Relies on every FindingKind having a row, as there is no test for the end of the table. A
    // new kind must go into the enum and kRows together.
    return *row;
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a check is added. The views refer to string literals and never dangle.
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

DoctorFinding MakeFinding(FindingKind kind, FindingFacts facts, std::string device) {
    const FindingRow& row = RowOf(kind);
    return {kind, row.check, row.weight, std::move(facts), std::move(device)};
}

// Notes do not count: findings of kNote and kFine alone give false, as does an empty list.
bool AnythingBlocks(const std::vector<DoctorFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const DoctorFinding& f) { return f.weight == FindingWeight::kBlocks; });
}

}  // namespace platform
