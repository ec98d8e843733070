#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The things the doctor looks at on this computer, in the order it reports them.
enum class DoctorCheck : uint8_t {
    kRadio,         // USB devices that look like the radio, and their ports
    kUdevRule,      // the package's udev rule: installed, applied to the port
    kModemManager,  // a running ModemManager that would probe the port
    kAccess,        // the port's owner, group, mode, access list; the login
    kHolder,        // another program holding the port
    kLatency,       // the adapter's latency timer
    kStateFolder,   // the folder of the record and the logs
};

// Every finding the doctor can make. Each has its check, its weight and its
// remedy in one table (FindingRow).
enum class FindingKind : uint8_t {
    kNoRadio,
    kRadioPort,
    kVirtualPort,
    kPortsFolderEmpty,
    kDeviceTextRefused,
    kClaimedByBrltty,
    kClaimedByProgram,
    kNoDriver,
    kDriverWithoutPort,
    kNoNode,
    kRuleMissing,
    kRuleMissingNoted,
    kRuleNotApplied,
    kRuleApplied,
    kNoUdevRecord,
    kModemManagerProbes,
    kModemManagerKeptAway,
    kModemManagerAbsent,
    kModemManagerUnknown,
    kAccessGranted,
    kRemoteLogin,
    kNewLoginNeeded,
    kNoAccess,
    kAccessListNotGiven,
    kHeldByProgram,
    kProcessesHidden,
    kLatencyHigh,
    kLatencyLow,
    kStateFolderUnusable,
    kStateFolderUsable,
};

// How much a finding matters: kBlocks stands between the radio and the
// updater; kNote only slows or may trouble an update; kFine is all right.
enum class FindingWeight : uint8_t { kFine, kNote, kBlocks };

struct FindingRow {
    FindingKind kind;
    DoctorCheck check;
    FindingWeight weight;
    const char* id;      // a stable name for scripts
    const char* remedy;  // one line; "" when nothing is to be done
};

// One finding about this computer: plain data that any front end can print.
struct DoctorFinding {
    FindingKind kind;
    DoctorCheck check;
    FindingWeight weight;
    std::string finding;  // what was found, one line
    std::string remedy;   // what to do about it, one line; "" for none
    std::string device;   // the port or USB device it concerns; "" for the computer
};

const FindingRow& RowOf(FindingKind kind);
std::string_view CheckName(DoctorCheck check);
// A finding of `kind` with the table's check, weight and remedy; the remedy's
// "%s" (at most one) takes `remedyDetail`.
DoctorFinding MakeFinding(FindingKind kind, std::string finding, std::string device = "",
                          const std::string& remedyDetail = "");
bool AnythingBlocks(const std::vector<DoctorFinding>& findings);

}  // namespace platform
