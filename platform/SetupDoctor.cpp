#include "platform/SetupDoctor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/AccessList.h"
#include "platform/StateFolder.h"
#include "platform/SystemView.h"

namespace platform {
namespace {

constexpr const char* kProductPrefix = "ZQ-5310";
constexpr const char* kUsbDevices = "/sys/bus/usb/devices";
constexpr const char* kRuleName = "70-zq5310.rules";
constexpr const char* kRuleFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                        "/usr/lib/udev/rules.d", "/lib/udev/rules.d",
                                        "/usr/local/lib/udev/rules.d"};
constexpr const char* kModemManager = "ModemManager";
constexpr const char* kBrltty = "brltty";
constexpr unsigned kReadWrite = 06;
constexpr int kFastestLatencyMs = 1;

// One interface of a radio's USB device: its serial ports, or why it has none.
struct RadioInterface {
    std::string name;  // e.g. "1-2:1.0"
    std::string driver;
    std::vector<std::string> ttys;
};

struct RadioUsb {
    std::string name;   // e.g. "1-2"
    std::string label;  // product and serial number
    std::string usbfsNode;
    std::vector<RadioInterface> interfaces;
};

// What the udev database holds for a device node.
struct UdevRecord {
    bool present = false;
    bool uaccess = false;
    bool modemManagerIgnores = false;
};

enum class Login { kAtSeat, kRemote, kNoSeat };

// A serial port of the radio and what is known about it.
struct RadioPort {
    std::string tty;
    std::string node;
    std::optional<struct stat> status;
    UdevRecord udev;
    bool mayOpen = false;
};

std::string Basename(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ProcessText(const SystemView& view, int pid) {
    const std::string name = view.CommandName(pid);
    return (name.empty() ? std::string("a program") : name) + " (process " + std::to_string(pid) +
           ")";
}

int NumberIn(const std::optional<std::string>& text) {
    return text ? std::atoi(text->c_str()) : 0;
}

std::vector<RadioUsb> FindRadios(const SystemView& view) {
    std::vector<RadioUsb> radios;
    for (const std::string& name : view.Entries(kUsbDevices)) {
        if (name.find(':') != std::string::npos) continue;
        const std::string folder = std::string(kUsbDevices) + "/" + name;
        const auto product = view.FirstLine(folder + "/product");
        if (!product || !StartsWith(*product, kProductPrefix)) continue;
        RadioUsb radio;
        radio.name = name;
        const std::string serial = view.FirstLine(folder + "/serial").value_or("");
        radio.label = *product + (serial.empty() ? "" : " " + serial) + " (USB " + name + ")";
        char node[32];
        std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d",
                      NumberIn(view.FirstLine(folder + "/busnum")),
                      NumberIn(view.FirstLine(folder + "/devnum")));
        radio.usbfsNode = node;
        for (const std::string& entry : view.Entries(folder)) {
            if (!StartsWith(entry, name + ":")) continue;
            RadioInterface interface;
            interface.name = entry;
            const std::string path = folder + "/" + entry;
            interface.driver = Basename(view.LinkText(path + "/driver"));
            // A usb-serial port hangs below the interface, an ACM port in its tty folder.
            for (const std::string& child : view.Entries(path)) {
                if (StartsWith(child, "tty") && child != "tty") interface.ttys.push_back(child);
            }
            for (const std::string& child : view.Entries(path + "/tty"))
                interface.ttys.push_back(child);
            radio.interfaces.push_back(interface);
        }
        radios.push_back(radio);
    }
    return radios;
}

void ReportInterface(const SystemView& view, const DoctorScope& scope, const RadioUsb& radio,
                     const RadioInterface& interface, std::vector<DoctorFinding>& findings) {
    const std::string who = radio.label + " interface " + interface.name;
    for (const std::string& tty : interface.ttys)
        findings.push_back(MakeFinding(FindingKind::kRadioPort,
                                       radio.label + " has its serial port /dev/" + tty + ".",
                                       "/dev/" + tty));
    if (!interface.ttys.empty()) return;
    if (interface.driver == "usbfs") {
        const std::vector<int> holders = view.ProcessesWithOpen(radio.usbfsNode, scope.selfPid);
        if (holders.empty()) {
            findings.push_back(
                MakeFinding(FindingKind::kClaimedByProgram,
                            who + " has no serial port: a program this login cannot see claims it.",
                            radio.name));
            return;
        }
        const bool brltty = StartsWith(view.CommandName(holders.front()), kBrltty);
        findings.push_back(MakeFinding(
            brltty ? FindingKind::kClaimedByBrltty : FindingKind::kClaimedByProgram,
            who + " has no serial port: " + ProcessText(view, holders.front()) + " claims it.",
            radio.name));
        return;
    }
    if (interface.driver.empty()) {
        findings.push_back(MakeFinding(FindingKind::kNoDriver,
                                       who + " has no serial port: no driver is bound to it.",
                                       radio.name));
        return;
    }
    findings.push_back(MakeFinding(
        FindingKind::kDriverWithoutPort,
        who + " has no serial port: its driver " + interface.driver + " made none.", radio.name));
}

UdevRecord ReadUdevRecord(const SystemView& view, const std::string& tty) {
    UdevRecord record;
    const auto numbers = view.FirstLine("/sys/class/tty/" + tty + "/dev");
    if (!numbers) return record;
    const std::string path = "/run/udev/data/c" + *numbers;
    if (!view.Exists(path)) return record;
    record.present = true;
    for (const std::string& line : view.Lines(path)) {
        // G: the device's tags, Q: the tags of its current event.
        if (line == "G:uaccess" || line == "Q:uaccess") record.uaccess = true;
        if (line == "E:ID_MM_DEVICE_IGNORE=1") record.modemManagerIgnores = true;
    }
    return record;
}

std::string InstalledRule(const SystemView& view) {
    for (const char* folder : kRuleFolders) {
        const std::string path = std::string(folder) + "/" + kRuleName;
        if (view.Exists(path)) return path;
    }
    return {};
}

// The fields of a colon-separated line of /etc/passwd or /etc/group.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t colon; (colon = line.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(line.substr(start, colon - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The name of a user or group by its number, from `file`; the number when it has none.
std::string NameOf(const SystemView& view, const char* file, unsigned id) {
    for (const std::string& line : view.Lines(file)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 3 && f[2] == std::to_string(id)) return f[0];
    }
    return std::to_string(id);
}

// Whether the user database makes `user` a member of group `gid`, as a new
// login would see it.
bool ListedInGroup(const SystemView& view, uid_t uid, const std::string& user, gid_t gid) {
    for (const std::string& line : view.Lines("/etc/passwd")) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() >= 4 && f[2] == std::to_string(uid) && f[3] == std::to_string(gid))
            return true;
    }
    for (const std::string& line : view.Lines("/etc/group")) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 4 || f[2] != std::to_string(gid)) continue;
        size_t start = 0;
        const std::string& members = f[3];
        for (size_t comma = 0; start <= members.size(); start = comma + 1) {
            comma = members.find(',', start);
            if (comma == std::string::npos) comma = members.size();
            if (members.compare(start, comma - start, user) == 0 && comma - start == user.size())
                return true;
        }
    }
    return false;
}

Login LoginOf(const SystemView& view, const DoctorScope& scope) {
    std::string session;
    for (const std::string& line :
         view.Lines("/proc/" + std::to_string(scope.selfPid) + "/cgroup")) {
        const size_t at = line.find("/session-");
        const size_t end = line.find(".scope", at);
        if (at != std::string::npos && end != std::string::npos)
            session = line.substr(at + 9, end - at - 9);
    }
    if (!session.empty()) {
        bool remote = false;
        bool seat = false;
        for (const std::string& line : view.Lines("/run/systemd/sessions/" + session)) {
            if (line == "REMOTE=1") remote = true;
            if (StartsWith(line, "SEAT=") && line.size() > 5) seat = true;
        }
        if (remote) return Login::kRemote;
        if (seat) return Login::kAtSeat;
    }
    return scope.sshLogin ? Login::kRemote : Login::kNoSeat;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

class Examination {
  public:
    explicit Examination(const DoctorScope& s) : scope(s), view(s.root) {}

    std::vector<DoctorFinding> Run() {
        rule = InstalledRule(view);
        LookAtRadios();
        LookAtRule();
        LookAtModemManager();
        for (const RadioPort& port : ports) {
            LookAtAccess(port);
            LookAtHolder(port);
            LookAtLatency(port);
        }
        if (scope.checkFolders) LookAtFolders();
        return findings;
    }

  private:
    void LookAtRadios() {
        const std::vector<RadioUsb> radios = FindRadios(view);
        if (radios.empty())
            Add(FindingKind::kNoRadio, std::string("No USB device with the product text ") +
                                           kProductPrefix + " is connected.");
        for (const RadioUsb& radio : radios) {
            for (const RadioInterface& interface : radio.interfaces) {
                ReportInterface(view, scope, radio, interface, findings);
                for (const std::string& tty : interface.ttys) AddPort(tty);
            }
        }
    }

    void AddPort(const std::string& tty) {
        RadioPort port;
        port.tty = tty;
        port.node = "/dev/" + tty;
        port.status = view.Status(port.node);
        if (!port.status) {
            Add(FindingKind::kNoNode, "The radio's port " + port.node + " has no device node.",
                port.node);
            return;
        }
        port.udev = ReadUdevRecord(view, tty);
        port.mayOpen = MayOpen(port);
        ports.push_back(port);
    }

    bool MayOpen(const RadioPort& port) const {
        if (scope.uid == 0) return true;
        const AccessList list = ParseAccessList(view.AccessListBytes(port.node));
        return Permits(*port.status, list, scope.uid, scope.groups, kReadWrite);
    }

    void LookAtRule() {
        if (rule.empty()) {
            const bool needed = std::any_of(ports.begin(), ports.end(),
                                            [](const RadioPort& p) { return !p.mayOpen; }) ||
                                ModemManagerPid() != 0;
            Add(needed ? FindingKind::kRuleMissing : FindingKind::kRuleMissingNoted,
                std::string("The updater's udev rule (") + kRuleName + ") is not installed.");
            return;
        }
        if (ports.empty())
            Add(FindingKind::kRuleApplied, "The udev rule is installed: " + rule + ".");
        for (const RadioPort& port : ports) {
            if (!port.udev.present) {
                Add(FindingKind::kNoUdevRecord,
                    "udev has no record of " + port.node + ": udev does not run here.", port.node);
            } else if (!port.udev.uaccess || !port.udev.modemManagerIgnores) {
                Add(FindingKind::kRuleNotApplied,
                    "The udev rule is installed but not applied to " + port.node + " (" +
                        (port.udev.uaccess ? "" : "no uaccess tag") +
                        (port.udev.uaccess || port.udev.modemManagerIgnores ? "" : ", ") +
                        (port.udev.modemManagerIgnores ? "" : "ID_MM_DEVICE_IGNORE not set") + ").",
                    port.node);
            } else {
                Add(FindingKind::kRuleApplied,
                    "The udev rule is applied to " + port.node +
                        " (uaccess tag, ID_MM_DEVICE_IGNORE=1).",
                    port.node);
            }
        }
    }

    int ModemManagerPid() {
        if (!modemManager) {
            modemManager = 0;
            for (const int pid : view.Processes()) {
                if (view.CommandName(pid) == kModemManager) {
                    modemManager = pid;
                    break;
                }
            }
        }
        return *modemManager;
    }

    void LookAtModemManager() {
        const int pid = ModemManagerPid();
        if (pid == 0) {
            Add(FindingKind::kModemManagerAbsent, "ModemManager does not run.");
            return;
        }
        const std::string runs = ProcessText(view, pid) + " runs";
        bool probes = ports.empty() && rule.empty();
        if (probes) {
            Add(FindingKind::kModemManagerProbes,
                runs + " and nothing keeps it away from the radio's port.");
            return;
        }
        for (const RadioPort& port : ports) {
            if (port.udev.modemManagerIgnores) continue;
            probes = true;
            Add(FindingKind::kModemManagerProbes,
                runs + " and may probe " + port.node + " (ID_MM_DEVICE_IGNORE not set).",
                port.node);
        }
        if (!probes)
            Add(FindingKind::kModemManagerKeptAway,
                runs + "; the udev rule keeps it away from the radio.");
    }

    void LookAtAccess(const RadioPort& port) {
        const struct stat& s = *port.status;
        const std::string group = NameOf(view, "/etc/group", s.st_gid);
        const bool listed = !ParseAccessList(view.AccessListBytes(port.node)).entries.empty();
        const std::string facts = "owner " + NameOf(view, "/etc/passwd", s.st_uid) + ", group " +
                                  group + ", mode " + ModeText(s.st_mode) +
                                  (listed ? ", with an access list" : ", no access list");
        if (port.mayOpen) {
            Add(FindingKind::kAccessGranted,
                "You may read and write " + port.node + " (" + facts + ").", port.node);
            return;
        }
        const bool groupMayOpen = (s.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        const std::string user = NameOf(view, "/etc/passwd", scope.uid);
        if (groupMayOpen && ListedInGroup(view, scope.uid, user, s.st_gid)) {
            Add(FindingKind::kNewLoginNeeded,
                "You were made a member of " + group +
                    " after this login began, so it does not "
                    "count yet for " +
                    port.node + ".",
                port.node, group);
            return;
        }
        const Login login = LoginOf(view, scope);
        if (groupMayOpen && login != Login::kAtSeat) {
            const std::string how = login == Login::kRemote
                                        ? "You are logged in remotely"
                                        : "This login is not at the computer's seat";
            Add(FindingKind::kRemoteLogin,
                how + ", where the udev rule gives no access to " + port.node + " (" + facts + ").",
                port.node, group);
            return;
        }
        Add(FindingKind::kNoAccess, "No access to " + port.node + " (" + facts + ").", port.node);
    }

    void LookAtHolder(const RadioPort& port) {
        for (const int pid : view.ProcessesWithOpen(port.node, scope.selfPid))
            Add(FindingKind::kHeldByProgram,
                port.node + " is in use by " + ProcessText(view, pid) + ".", port.node);
    }

    void LookAtLatency(const RadioPort& port) {
        const auto timer =
            view.FirstLine("/sys/bus/usb-serial/devices/" + port.tty + "/latency_timer");
        if (!timer) return;
        const int ms = std::atoi(timer->c_str());
        if (ms <= kFastestLatencyMs) {
            Add(FindingKind::kLatencyLow,
                "The adapter of " + port.node + " passes bytes on after " + std::to_string(ms) +
                    " ms (latency timer).",
                port.node);
            return;
        }
        Add(FindingKind::kLatencyHigh,
            "The adapter of " + port.node + " holds received bytes up to " + std::to_string(ms) +
                " ms (latency timer); the updater asks for 1 ms, and runs slower if the driver "
                "refuses.",
            port.node);
    }

    void LookAtFolders() {
        const StateFolder state(scope.stateFolder);
        const FolderResult prepared = state.Prepare();
        if (prepared.ok)
            Add(FindingKind::kStateFolderUsable,
                "The state folder " + state.Path() + " is usable.");
        else
            Add(FindingKind::kStateFolderUnusable,
                "The state folder " + state.Path() + " cannot be used: " + prepared.reason + ".");
    }

    void Add(FindingKind kind, std::string text, std::string device = "",
             const std::string& detail = "") {
        findings.push_back(MakeFinding(kind, std::move(text), std::move(device), detail));
    }

    const DoctorScope& scope;
    SystemView view;
    std::string rule;  // the udev rule's path; "" when it is not installed
    std::vector<RadioPort> ports;
    std::optional<int> modemManager;
    std::vector<DoctorFinding> findings;
};

}  // namespace

DoctorScope DoctorScope::ForThisProcess() {
    DoctorScope scope;
    scope.uid = getuid();
    scope.selfPid = static_cast<int>(getpid());
    const int count = getgroups(0, nullptr);
    scope.groups.resize(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, scope.groups.data()) != count) scope.groups.clear();
    scope.groups.push_back(getgid());
    const char* sshConnection = std::getenv("SSH_CONNECTION");
    const char* sshTty = std::getenv("SSH_TTY");
    scope.sshLogin = (sshConnection != nullptr && *sshConnection != '\0') ||
                     (sshTty != nullptr && *sshTty != '\0');
    return scope;
}

std::vector<DoctorFinding> ExamineComputer(const DoctorScope& scope) {
    return Examination(scope).Run();
}

}  // namespace platform
