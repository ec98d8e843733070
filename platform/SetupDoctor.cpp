#include "platform/SetupDoctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/AccessList.h"
#include "platform/AccountNames.h"
#include "platform/ComPortPath.h"
#include "platform/FileMode.h"
#include "platform/LowLatency.h"
#include "platform/StateFolder.h"
#include "platform/UdevRule.h"
#include "text/DeviceTextCheck.h"
#include "text/VisibleText.h"

namespace platform {
namespace {

constexpr const char* kProductPrefix = "ZQ-5310";
constexpr const char* kRuleName = "70-zq5310.rules";
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kBrltty = "brltty";
// One octal permission digit: read (4) plus write (2). Permits must grant both, since a port that
// can only be read is of no use here.
constexpr unsigned kReadWrite = 06;
constexpr int kFastestLatencyMs = 1;

// A serial port of the radio and what is known about it.
struct RadioPort {
    UsbTty tty;
    NodeFacts facts;
    UdevMarks marks;
    // Worked out once in AddPort; LookAtRule and LookAtAccess both rely on it, so they cannot
    // disagree about a port.
    bool mayOpen = false;
};

// compare cuts the range to the length of the text, so a shorter text is simply unequal: "brl"
// does not start with "brltty".
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A process without a known name still gets a readable text: pid 42 becomes "a program (process
// 42)".
std::string ProcessText(const FileHolder& process) {
    return (process.name.empty() ? std::string("a program") : process.name) + " (process " +
           std::to_string(process.pid) + ")";
}

bool Contains(const std::vector<gid_t>& groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// A device names itself: its words are shown with every control visible.
std::string Label(const UsbDevice& radio) {
    return text::VisibleText(radio.product + (radio.serial.empty() ? "" : " " + radio.serial)) +
           " (USB " + radio.name + ")";
}

// The search's rule: the model first, the update interface's letter last.
bool NamesTheRadio(const std::string& deviceText) {
    return StartsWith(deviceText, kProductPrefix) && !deviceText.empty() &&
           deviceText.back() == 'A';
}

// The text the search makes of the radio's first interface.
std::string SearchText(const UsbDevice& radio) {
    return radio.product + " " + radio.serial + " A";
}

class Examination {
  public:
    explicit Examination(const DoctorScope& s) : scope(s) {}

    std::vector<DoctorFinding> Run() {
        // Needed before LookAtRule, LookAtModemManager and LookAtAccess, which all take an empty
        // rule to mean that none is installed.
        rule = InstalledUdevRule(scope.ruleFolders);
        LookAtRadios();
        LookAtRule();
        LookAtModemManager();
        for (const RadioPort& port : ports) {
            LookAtAccess(port);
            LookAtHolder(port.tty.node);
            LookAtLatency(port);
        }
        // Virtual ports are paths without USB or udev facts, so only their holders are examined.
        for (const std::string& node : virtualPorts) LookAtHolder(node);
        if (scope.checkFolders) LookAtStateFolder();
        return findings;
    }

  private:
    void LookAtRadios() {
        const std::vector<UsbDevice> radios = view.UsbDevicesNamed(kProductPrefix);
        LookAtPortsFolder();
        if (radios.empty() && virtualPorts.empty())
            Add(FindingKind::kNoRadio, std::string("No USB device with the product text ") +
                                           kProductPrefix + " is connected.");
        for (const UsbDevice& radio : radios) {
            if (const auto fault = text::FaultOfDeviceText(SearchText(radio));
                fault != text::DeviceTextFault::kNone) {
                Refused("The USB device " + radio.name, SearchText(radio), fault, radio.name);
                continue;
            }
            for (const UsbInterface& interface : radio.interfaces) {
                LookAtInterface(radio, interface);
                for (const UsbTty& tty : interface.ttys) AddPort(tty);
            }
        }
    }

    // The ports a virtual radio (or a described port) offers through ZQ5310_PORTS.
    void LookAtPortsFolder() {
        if (scope.portsFolder.empty()) return;
        for (int n = kFirstComPort; n <= kLastComPort; ++n) {
            const std::string path = scope.portsFolder + "/COM" + std::to_string(n);
            std::error_code error;
            if (!std::filesystem::exists(path, error)) continue;
            if (const auto described = scope.describedText ? scope.describedText(n) : std::nullopt;
                described && NamesTheRadio(*described)) {
                const auto fault = text::FaultOfDeviceText(*described);
                if (fault != text::DeviceTextFault::kNone) {
                    Refused("COM" + std::to_string(n) + " of the ports folder", *described, fault,
                            path);
                    continue;
                }
            }
            virtualPorts.push_back(path);
            Add(FindingKind::kVirtualPort,
                "The ports folder " + scope.portsFolder + " (ZQ5310_PORTS) offers COM" +
                    std::to_string(n) + ", a port that is not USB.",
                path);
        }
        if (virtualPorts.empty())
            Add(FindingKind::kPortsFolderEmpty,
                "The ports folder " + scope.portsFolder + " (ZQ5310_PORTS) offers no port.");
    }

    // The search leaves it out, so the updater never speaks to it.
    void Refused(const std::string& who, const std::string& deviceText, text::DeviceTextFault fault,
                 const std::string& device) {
        Add(FindingKind::kDeviceTextRefused,
            who + " is not taken for a radio: its device text \"" + text::VisibleText(deviceText) +
                "\" " + std::string(text::DeviceTextFaultWords(fault)) + ".",
            device);
    }

    // An interface with serial ports gets one finding for each; one without gets a single finding
    // that names the cause, tested from a claim by a program, through no driver at all, to a
    // driver that made no port.
    void LookAtInterface(const UsbDevice& radio, const UsbInterface& interface) {
        const std::string label = Label(radio);
        const std::string who = label + " interface " + interface.name;
        for (const UsbTty& tty : interface.ttys)
            Add(FindingKind::kRadioPort, label + " has its serial port " + tty.node + ".",
                tty.node);
        if (!interface.ttys.empty()) return;
        // usbfs is the kernel's name for an interface claimed from user space, as libusb does. The
        // claiming program has the USB device's own node open, so the holders of that node are
        // searched, not those of a tty.
        if (interface.driver == "usbfs") {
            const HolderSearch search = Holders(radio.node);
            if (search.holders.empty()) {
                Add(FindingKind::kClaimedByProgram,
                    who + " has no serial port: a program this login cannot see claims it.",
                    radio.name);
                return;
            }
            // Only the first holder is named, and its name alone decides between the brltty
            // finding and the general one.
            const FileHolder& holder = search.holders.front();
            Add(StartsWith(holder.name, kBrltty) ? FindingKind::kClaimedByBrltty
                                                 : FindingKind::kClaimedByProgram,
                who + " has no serial port: " + ProcessText(holder) + " claims it.", radio.name);
            return;
        }
        if (interface.driver.empty()) {
            Add(FindingKind::kNoDriver, who + " has no serial port: no driver is bound to it.",
                radio.name);
            return;
        }
        Add(FindingKind::kDriverWithoutPort,
            who + " has no serial port: its driver " + interface.driver + " made none.",
            radio.name);
    }

    // Only ports with a node and readable facts enter the list, so the later checks can use the
    // facts untested. A port left out here is reported once as kNoNode and gets no finding on
    // access, holders or latency.
    void AddPort(const UsbTty& tty) {
        const auto facts = scope.nodeFacts ? scope.nodeFacts(tty.node) : ReadNodeFacts(tty.node);
        if (tty.node.empty() || !facts) {
            const std::string node = tty.node.empty() ? "/dev/" + tty.name : tty.node;
            Add(FindingKind::kNoNode, "The radio's port " + node + " has no device node.", node);
            return;
        }
        RadioPort port{tty, *facts,
                       scope.udevMarks ? scope.udevMarks(tty.syspath) : view.MarksOf(tty.syspath)};
        // Root is not held back by mode bits or access lists, so Permits is asked only for other
        // users.
        port.mayOpen = scope.uid == 0 || Permits(port.facts.status, port.facts.list, scope.uid,
                                                 scope.groups, kReadWrite);
        ports.push_back(port);
    }

    void LookAtRule() {
        if (rule.empty()) {
            // A missing rule matters when some port cannot be opened or ModemManager is running.
            // With every port open to the user and no ModemManager found, it is only noted.
            const bool needed = std::any_of(ports.begin(), ports.end(),
                                            [](const RadioPort& p) { return !p.mayOpen; }) ||
                                !ModemManagers().empty();
            Add(needed ? FindingKind::kRuleMissing : FindingKind::kRuleMissingNoted,
                std::string("The updater's udev rule (") + kRuleName + ") is not installed.");
            return;
        }
        // Without a port there are no marks to compare, so only the installed file is reported.
        if (ports.empty())
            Add(FindingKind::kRuleApplied, "The udev rule is installed: " + rule + ".");
        for (const RadioPort& port : ports) {
            const std::string& node = port.tty.node;
            // Tested first, because without a udev record the missing marks would say nothing
            // about the rule.
            if (!port.marks.initialized) {
                Add(FindingKind::kNoUdevRecord,
                    "udev has no record of " + node + ": udev does not run here.", node);
            } else if (!port.marks.uaccess || !port.tty.modemManagerIgnores) {
                // The middle piece adds the comma only when both marks are missing: "(no uaccess
                // tag, ID_MM_DEVICE_IGNORE not set)". With the tag present it is just
                // "(ID_MM_DEVICE_IGNORE not set)".
                Add(FindingKind::kRuleNotApplied,
                    "The udev rule is installed but not applied to " + node + " (" +
                        (port.marks.uaccess ? "" : "no uaccess tag") +
                        (port.marks.uaccess || port.tty.modemManagerIgnores ? "" : ", ") +
                        (port.tty.modemManagerIgnores ? "" : "ID_MM_DEVICE_IGNORE not set") + ").",
                    node);
            } else {
                Add(FindingKind::kRuleApplied,
                    "The udev rule is applied to " + node +
                        " (uaccess tag, ID_MM_DEVICE_IGNORE=1).",
                    node);
            }
        }
    }

    // The processes are searched on the first call and kept, so LookAtRule and LookAtModemManager
    // judge by the same answer. The reference stays valid as long as this object.
    const std::vector<FileHolder>& ModemManagers() {
        if (!modemManagers)
            modemManagers = scope.processesNamed ? scope.processesNamed(kModemManager)
                                                 : ProcessesNamed(kModemManager);
        return *modemManagers;
    }

    void LookAtModemManager() {
        if (ModemManagers().empty()) {
            // Other users' processes, ModemManager among them, are not listed.
            if (scope.sight == ProcessSight::kOwnProcessesOnly)
                Add(FindingKind::kModemManagerUnknown,
                    "Whether ModemManager runs cannot be seen: /proc hides the processes of "
                    "other users (hidepid).");
            else
                Add(FindingKind::kModemManagerAbsent, "ModemManager does not run.");
            return;
        }
        const std::string runs = ProcessText(ModemManagers().front()) + " runs";
        // With neither a port nor a rule there is nothing that could hold ModemManager back, so
        // one general finding is made. Once there are ports, the mark on each decides, even if the
        // rule file is installed.
        bool probes = ports.empty() && rule.empty();
        if (probes) {
            Add(FindingKind::kModemManagerProbes,
                runs + " and nothing keeps it away from the radio's port.");
            return;
        }
        for (const RadioPort& port : ports) {
            if (port.tty.modemManagerIgnores) continue;
            probes = true;
            Add(FindingKind::kModemManagerProbes,
                runs + " and may probe " + port.tty.node + " (ID_MM_DEVICE_IGNORE not set).",
                port.tty.node);
        }
        // Reached with probes still false when every port carries the mark, or when there is no
        // port but the rule is installed.
        if (!probes)
            Add(FindingKind::kModemManagerKeptAway,
                runs + "; the udev rule keeps it away from the radio.");
    }

    // Gives exactly one finding for the port. The tests run from the most particular cause to the
    // most general, and the first that fits wins, so moving one changes the advice the user gets.
    void LookAtAccess(const RadioPort& port) {
        const struct stat& s = port.facts.status;
        const std::string& node = port.tty.node;
        const std::string group = GroupName(s.st_gid);
        const std::string facts =
            "owner " + UserName(s.st_uid) + ", group " + group + ", mode " + ModeText(s.st_mode) +
            (port.facts.list.entries.empty() ? ", no access list" : ", with an access list");
        if (port.mayOpen) {
            Add(FindingKind::kAccessGranted, "You may read and write " + node + " (" + facts + ").",
                node);
            return;
        }
        // Both group bits are needed: mode 0660 qualifies, 0640 does not. Without them, membership
        // of the group would not open the port, so the next two causes are passed over.
        const bool groupMayOpen = (s.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        // A process keeps the groups it started with. A group that is in loginGroups but not in
        // groups was therefore gained since, and a new login brings it into effect.
        if (groupMayOpen && Contains(scope.loginGroups, s.st_gid) &&
            !Contains(scope.groups, s.st_gid)) {
            Add(FindingKind::kNewLoginNeeded,
                "You were made a member of " + group +
                    " after this login began, so it does not count yet for " + node + ".",
                node, group);
            return;
        }
        if (groupMayOpen && scope.login != SeatLogin::kAtSeat) {
            const std::string how = scope.login == SeatLogin::kRemote
                                        ? "You are logged in remotely"
                                        : "This login is not at the computer's seat";
            Add(FindingKind::kRemoteLogin,
                how + ", where the udev rule gives no access to " + node + " (" + facts + ").",
                node, group);
            return;
        }
        // With the rule in place, installing it again cannot help: the seat's
        // access list was not given to this login.
        if (!rule.empty()) {
            Add(FindingKind::kAccessListNotGiven,
                "The udev rule is installed, but " + node + " gives this login no access (" +
                    facts + ").",
                node, group);
            return;
        }
        Add(FindingKind::kNoAccess, "No access to " + node + " (" + facts + ").", node);
    }

    // A search function in the scope takes the place of the real one. An empty path, as a USB
    // device without a node has, finds nothing and starts no search.
    HolderSearch Holders(const std::string& path) const {
        if (path.empty()) return {};
        return scope.holders ? scope.holders(path) : FindHolders(path);
    }

    void LookAtHolder(const std::string& node) {
        const HolderSearch search = Holders(node);
        for (const FileHolder& holder : search.holders)
            Add(FindingKind::kHeldByProgram, node + " is in use by " + ProcessText(holder) + ".",
                node);
        const bool blind = search.someHidden || scope.sight == ProcessSight::kOwnProcessesOnly;
        if (search.holders.empty() && blind && scope.sight != ProcessSight::kAll)
            Add(FindingKind::kProcessesHidden,
                "Whether another user's program holds " + node +
                    " is unknown: processes of other users are hidden from this login.",
                node);
    }

    void LookAtLatency(const RadioPort& port) {
        const auto ms = LatencyTimerOfTty(port.tty.name);
        // An adapter without a readable latency timer is passed over without a finding.
        if (!ms) return;
        const std::string& node = port.tty.node;
        // The limit itself counts as fast: 1 ms is reported as low, 2 ms and 16 ms as high.
        if (*ms <= kFastestLatencyMs) {
            Add(FindingKind::kLatencyLow,
                "The adapter of " + node + " passes bytes on after " + std::to_string(*ms) +
                    " ms (latency timer).",
                node);
            return;
        }
        Add(FindingKind::kLatencyHigh,
            "The adapter of " + node + " holds received bytes up to " + std::to_string(*ms) +
                " ms (latency timer); the updater asks for 1 ms, and runs slower if the driver "
                "refuses.",
            node);
    }

    // Checked, never made: looking must not leave a folder behind, least of
    // all one that root would own after `sudo -E`.
    void LookAtStateFolder() {
        const StateFolder state(scope.stateFolder);
        bool missing = false;
        // A folder that is merely missing also fails the check, so the missing flag has to be
        // looked at before the failure is called unusable.
        const FolderResult checked = state.Check(&missing);
        if (checked.ok)
            Add(FindingKind::kStateFolderUsable,
                "The state folder " + state.Path() + " is usable.");
        else if (missing)
            Add(FindingKind::kStateFolderUsable,
                "The state folder " + state.Path() + " does not exist yet; the updater makes it.");
        else
            Add(FindingKind::kStateFolderUnusable,
                "The state folder " + state.Path() + " cannot be used: " + checked.reason + ".");
    }

    // The device is the node, path or USB name the finding is about, left empty when it concerns
    // the whole computer; the detail carries the group name for the access findings that depend on
    // one.
    void Add(FindingKind kind, std::string text, std::string device = "",
             const std::string& detail = "") {
        findings.push_back(MakeFinding(kind, std::move(text), std::move(device), detail));
    }

    // Held by reference, so the caller's scope must outlive the examination; ExamineComputer uses
    // it up within one expression.
    const DoctorScope& scope;
    SystemView view;
    std::string rule;  // the udev rule's path; "" when it is not installed
    std::vector<RadioPort> ports;
    std::vector<std::string> virtualPorts;
    // Empty until first asked for, which tells "not searched yet" from a search that found no
    // process.
    std::optional<std::vector<FileHolder>> modemManagers;
    std::vector<DoctorFinding> findings;
};

}  // namespace

// Sets only what is read from the process and the system. The replacement functions, stateFolder
// and checkFolders keep the defaults of DoctorScope, for the caller to change.
DoctorScope DoctorScope::ForThisProcess() {
    DoctorScope scope;
    scope.uid = getuid();
    // A size of 0 makes getgroups return the number of groups without writing any.
    const int count = getgroups(0, nullptr);
    scope.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    // The groups may change between the two calls; a differing count or a failure drops the list
    // rather than leave zeros in it that would read as root's group.
    if (count > 0 && getgroups(count, scope.groups.data()) != count) scope.groups.clear();
    // getgroups need not include the primary group, so it is added here; a duplicate does no harm
    // to a search by Contains.
    scope.groups.push_back(getgid());
    scope.loginGroups = GroupsOfNewLogin(scope.uid);
    scope.login = SeatLoginOfThisProcess();
    scope.sight = SightOfProcesses();
    scope.portsFolder = PortsFolder();
    scope.ruleFolders = UdevRuleFolders();
    return scope;
}

std::vector<DoctorFinding> ExamineComputer(const DoctorScope& scope) {
    return Examination(scope).Run();
}

}  // namespace platform
