#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileHolders.h"
#include "platform/SeatLogin.h"
#include "text/DeviceTextCheck.h"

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

// Every finding the doctor can make. Each has its check and its weight in one
// table (FindingRow); what to do about it follows from the kind.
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
    const char* id;  // a stable name for scripts
};

// What a finding is about: the data the front ends word it from. Each kind
// fills the fields it needs; texts of a device are as the device gave them.
struct FindingFacts {
    std::string node;       // a port's device node, or a ports folder's entry
    std::string usbName;    // a USB device's name in sysfs ("1-2")
    std::string product;    // what that USB device says it is
    std::string serial;     // and its serial number
    std::string interface;  // one of its interfaces ("1-2:1.0")
    std::string driver;     // the driver bound to that interface
    // The ports folder, the state folder, or the udev rule's path.
    std::string folder;
    int comPort = 0;  // the ports folder's COM n
    // A device text the search refuses, and why.
    std::string deviceText;
    text::DeviceTextFault fault = text::DeviceTextFault::kNone;
    std::optional<FileHolder> process;  // the program found at it
    // A port's owner, group and mode (as ls shows it), and whether it has an
    // access list.
    std::string owner;
    std::string group;
    std::string mode;
    bool accessList = false;
    SeatLogin login = SeatLogin::kAtSeat;
    // The udev rule's marks on a port.
    bool uaccess = false;
    bool modemManagerIgnores = false;
    int latencyMs = 0;
    bool missing = false;  // the state folder does not exist yet
    std::string reason;    // why the state folder cannot be used
};

// One finding about this computer: plain data that any front end can word.
struct DoctorFinding {
    FindingKind kind;
    DoctorCheck check;
    FindingWeight weight;
    FindingFacts facts;
    std::string device;  // the port or USB device it concerns; "" for the computer
};

const FindingRow& RowOf(FindingKind kind);
// The check's name, as scripts read it.
std::string_view CheckName(DoctorCheck check);
// A finding of `kind` with the table's check and weight.
DoctorFinding MakeFinding(FindingKind kind, FindingFacts facts = {}, std::string device = "");
bool AnythingBlocks(const std::vector<DoctorFinding>& findings);

}  // namespace platform
