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

namespace platform {
namespace {

constexpr const char* kProductPrefix = "ZQ-5310";
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kBrltty = "brltty";
constexpr unsigned kReadWrite = 06;
constexpr int kFastestLatencyMs = 1;

// A serial port of the radio and what is known about it.
struct RadioPort {
    UsbTty tty;
    NodeFacts facts;
    UdevMarks marks;
    bool mayOpen = false;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::vector<gid_t>& groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

FindingFacts AtNode(const std::string& node) {
    FindingFacts facts;
    facts.node = node;
    return facts;
}

FindingFacts OfDevice(const UsbDevice& radio) {
    FindingFacts facts;
    facts.usbName = radio.name;
    facts.product = radio.product;
    facts.serial = radio.serial;
    return facts;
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
        rule = InstalledUdevRule(scope.ruleFolders);
        LookAtRadios();
        LookAtRule();
        LookAtModemManager();
        for (const RadioPort& port : ports) {
            LookAtAccess(port);
            LookAtHolder(port.tty.node);
            LookAtLatency(port);
        }
        for (const std::string& node : virtualPorts) LookAtHolder(node);
        if (scope.checkFolders) LookAtStateFolder();
        return findings;
    }

  private:
    void LookAtRadios() {
        const std::vector<UsbDevice> radios = view.UsbDevicesNamed(kProductPrefix);
        LookAtPortsFolder();
        if (radios.empty() && virtualPorts.empty()) Add(FindingKind::kNoRadio);
        for (const UsbDevice& radio : radios) {
            if (const auto fault = text::FaultOfDeviceText(SearchText(radio));
                fault != text::DeviceTextFault::kNone) {
                FindingFacts facts;
                facts.usbName = radio.name;
                Refused(std::move(facts), SearchText(radio), fault, radio.name);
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
                    FindingFacts facts;
                    facts.comPort = n;
                    Refused(std::move(facts), *described, fault, path);
                    continue;
                }
            }
            virtualPorts.push_back(path);
            FindingFacts facts;
            facts.folder = scope.portsFolder;
            facts.comPort = n;
            Add(FindingKind::kVirtualPort, std::move(facts), path);
        }
        if (virtualPorts.empty()) {
            FindingFacts facts;
            facts.folder = scope.portsFolder;
            Add(FindingKind::kPortsFolderEmpty, std::move(facts));
        }
    }

    // The search leaves it out, so the updater never speaks to it.
    void Refused(FindingFacts facts, const std::string& deviceText, text::DeviceTextFault fault,
                 const std::string& device) {
        facts.deviceText = deviceText;
        facts.fault = fault;
        Add(FindingKind::kDeviceTextRefused, std::move(facts), device);
    }

    void LookAtInterface(const UsbDevice& radio, const UsbInterface& interface) {
        for (const UsbTty& tty : interface.ttys) {
            FindingFacts facts = OfDevice(radio);
            facts.node = tty.node;
            Add(FindingKind::kRadioPort, std::move(facts), tty.node);
        }
        if (!interface.ttys.empty()) return;
        FindingFacts facts = OfDevice(radio);
        facts.interface = interface.name;
        facts.driver = interface.driver;
        if (interface.driver == "usbfs") {
            const HolderSearch search = Holders(radio.node);
            if (search.holders.empty()) {
                Add(FindingKind::kClaimedByProgram, std::move(facts), radio.name);
                return;
            }
            facts.process = search.holders.front();
            const bool brltty = StartsWith(facts.process->name, kBrltty);
            Add(brltty ? FindingKind::kClaimedByBrltty : FindingKind::kClaimedByProgram,
                std::move(facts), radio.name);
            return;
        }
        Add(interface.driver.empty() ? FindingKind::kNoDriver : FindingKind::kDriverWithoutPort,
            std::move(facts), radio.name);
    }

    void AddPort(const UsbTty& tty) {
        const auto facts = scope.nodeFacts ? scope.nodeFacts(tty.node) : ReadNodeFacts(tty.node);
        if (tty.node.empty() || !facts) {
            const std::string node = tty.node.empty() ? "/dev/" + tty.name : tty.node;
            Add(FindingKind::kNoNode, AtNode(node), node);
            return;
        }
        RadioPort port{tty, *facts,
                       scope.udevMarks ? scope.udevMarks(tty.syspath) : view.MarksOf(tty.syspath)};
        port.mayOpen = scope.uid == 0 || Permits(port.facts.status, port.facts.list, scope.uid,
                                                 scope.groups, kReadWrite);
        ports.push_back(port);
    }

    void LookAtRule() {
        if (rule.empty()) {
            const bool needed = std::any_of(ports.begin(), ports.end(),
                                            [](const RadioPort& p) { return !p.mayOpen; }) ||
                                !ModemManagers().empty();
            Add(needed ? FindingKind::kRuleMissing : FindingKind::kRuleMissingNoted);
            return;
        }
        if (ports.empty()) {
            FindingFacts facts;
            facts.folder = rule;
            Add(FindingKind::kRuleApplied, std::move(facts));
        }
        for (const RadioPort& port : ports) {
            const std::string& node = port.tty.node;
            FindingFacts facts = AtNode(node);
            facts.uaccess = port.marks.uaccess;
            facts.modemManagerIgnores = port.tty.modemManagerIgnores;
            const FindingKind kind = !port.marks.initialized ? FindingKind::kNoUdevRecord
                                     : !port.marks.uaccess || !port.tty.modemManagerIgnores
                                         ? FindingKind::kRuleNotApplied
                                         : FindingKind::kRuleApplied;
            Add(kind, std::move(facts), node);
        }
    }

    const std::vector<FileHolder>& ModemManagers() {
        if (!modemManagers)
            modemManagers = scope.processesNamed ? scope.processesNamed(kModemManager)
                                                 : ProcessesNamed(kModemManager);
        return *modemManagers;
    }

    void LookAtModemManager() {
        if (ModemManagers().empty()) {
            // Other users' processes, ModemManager among them, are not listed.
            Add(scope.sight == ProcessSight::kOwnProcessesOnly ? FindingKind::kModemManagerUnknown
                                                               : FindingKind::kModemManagerAbsent);
            return;
        }
        FindingFacts runs;
        runs.process = ModemManagers().front();
        bool probes = ports.empty() && rule.empty();
        if (probes) {
            Add(FindingKind::kModemManagerProbes, runs);
            return;
        }
        for (const RadioPort& port : ports) {
            if (port.tty.modemManagerIgnores) continue;
            probes = true;
            FindingFacts facts = runs;
            facts.node = port.tty.node;
            Add(FindingKind::kModemManagerProbes, std::move(facts), port.tty.node);
        }
        if (!probes) Add(FindingKind::kModemManagerKeptAway, runs);
    }

    void LookAtAccess(const RadioPort& port) {
        const struct stat& s = port.facts.status;
        const std::string& node = port.tty.node;
        FindingFacts facts = AtNode(node);
        facts.owner = UserName(s.st_uid);
        facts.group = GroupName(s.st_gid);
        facts.mode = ModeText(s.st_mode);
        facts.accessList = !port.facts.list.entries.empty();
        facts.login = scope.login;
        const bool groupMayOpen = (s.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        FindingKind kind = FindingKind::kNoAccess;
        if (port.mayOpen)
            kind = FindingKind::kAccessGranted;
        else if (groupMayOpen && Contains(scope.loginGroups, s.st_gid) &&
                 !Contains(scope.groups, s.st_gid))
            kind = FindingKind::kNewLoginNeeded;
        else if (groupMayOpen && scope.login != SeatLogin::kAtSeat)
            kind = FindingKind::kRemoteLogin;
        // With the rule in place, installing it again cannot help: the seat's
        // access list was not given to this login.
        else if (!rule.empty())
            kind = FindingKind::kAccessListNotGiven;
        Add(kind, std::move(facts), node);
    }

    HolderSearch Holders(const std::string& path) const {
        if (path.empty()) return {};
        return scope.holders ? scope.holders(path) : FindHolders(path);
    }

    void LookAtHolder(const std::string& node) {
        const HolderSearch search = Holders(node);
        for (const FileHolder& holder : search.holders) {
            FindingFacts facts = AtNode(node);
            facts.process = holder;
            Add(FindingKind::kHeldByProgram, std::move(facts), node);
        }
        const bool blind = search.someHidden || scope.sight == ProcessSight::kOwnProcessesOnly;
        if (search.holders.empty() && blind && scope.sight != ProcessSight::kAll)
            Add(FindingKind::kProcessesHidden, AtNode(node), node);
    }

    void LookAtLatency(const RadioPort& port) {
        const auto ms = LatencyTimerOfTty(port.tty.name);
        if (!ms) return;
        const std::string& node = port.tty.node;
        FindingFacts facts = AtNode(node);
        facts.latencyMs = *ms;
        Add(*ms <= kFastestLatencyMs ? FindingKind::kLatencyLow : FindingKind::kLatencyHigh,
            std::move(facts), node);
    }

    // Checked, never made: looking must not leave a folder behind, least of
    // all one that root would own after `sudo -E`.
    void LookAtStateFolder() {
        const StateFolder state(scope.stateFolder);
        bool missing = false;
        const FolderResult checked = state.Check(&missing);
        FindingFacts facts;
        facts.folder = state.Path();
        facts.missing = !checked.ok && missing;
        facts.reason = checked.reason;
        Add(checked.ok || missing ? FindingKind::kStateFolderUsable
                                  : FindingKind::kStateFolderUnusable,
            std::move(facts));
    }

    void Add(FindingKind kind, FindingFacts facts = {}, std::string device = "") {
        findings.push_back(MakeFinding(kind, std::move(facts), std::move(device)));
    }

    const DoctorScope& scope;
    SystemView view;
    std::string rule;  // the udev rule's path; "" when it is not installed
    std::vector<RadioPort> ports;
    std::vector<std::string> virtualPorts;
    std::optional<std::vector<FileHolder>> modemManagers;
    std::vector<DoctorFinding> findings;
};

}  // namespace

DoctorScope DoctorScope::ForThisProcess() {
    DoctorScope scope;
    scope.uid = getuid();
    const int count = getgroups(0, nullptr);
    scope.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, scope.groups.data()) != count) scope.groups.clear();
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
