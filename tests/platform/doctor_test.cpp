// The doctor against fixture trees of a computer, each with one fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/DoctorFinding.h"
#include "platform/SetupDoctor.h"
#include "tests/platform/DoctorTree.h"

namespace {

using platform::DoctorFinding;
using platform::FindingKind;
using platform::FindingWeight;

std::optional<DoctorFinding> Find(const std::vector<DoctorFinding>& findings, FindingKind kind) {
    const auto it = std::find_if(findings.begin(), findings.end(),
                                 [kind](const DoctorFinding& f) { return f.kind == kind; });
    if (it == findings.end()) return std::nullopt;
    return *it;
}

std::string AllText(const std::vector<DoctorFinding>& findings) {
    std::string text;
    for (const DoctorFinding& f : findings) text += f.finding + " | " + f.remedy + "\n";
    return text;
}

TEST(Doctor, EveryFindingHasItsRowAndEveryBlockerARemedy) {
    for (int k = 0; k <= static_cast<int>(FindingKind::kStateFolderUsable); ++k) {
        const auto kind = static_cast<FindingKind>(k);
        const platform::FindingRow& row = platform::RowOf(kind);
        EXPECT_EQ(row.kind, kind) << k;
        if (row.weight != FindingWeight::kFine) {
            EXPECT_STRNE(row.remedy, "") << row.id;
        }
    }
}

TEST(Doctor, AHealthyComputerHasNothingInTheWay) {
    DoctorTree tree;
    if (!tree.AccessListSet() || !tree.Node(0, DoctorTree::kDialout, 0660))
        GTEST_SKIP() << "needs root to set the node's owner and access list";
    const auto findings = platform::ExamineComputer(tree.Scope());
    EXPECT_FALSE(platform::AnythingBlocks(findings)) << AllText(findings);
    for (FindingKind kind :
         {FindingKind::kRadioPort, FindingKind::kRuleApplied, FindingKind::kModemManagerAbsent,
          FindingKind::kAccessGranted, FindingKind::kLatencyLow}) {
        EXPECT_TRUE(Find(findings, kind)) << static_cast<int>(kind) << "\n" << AllText(findings);
    }
    const auto access = Find(findings, FindingKind::kAccessGranted);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->finding,
              "You may read and write /dev/ttyUSB0 (owner root, group dialout, mode 0660, with "
              "an access list).");
    EXPECT_EQ(access->device, "/dev/ttyUSB0");
}

struct FaultCase {
    const char* name;
    std::function<void(DoctorTree&)> breakIt;
    FindingKind kind;
    const char* words;   // in the finding
    const char* remedy;  // in the remedy
    bool blocks;
};

const FaultCase kFaults[] = {
    {"brltty claims the interface through usbfs",
     [](DoctorTree& t) {
         t.Remove(std::string(DoctorTree::kInterface) + "/ttyUSB0");
         t.Driver("usbfs");
         t.Process(812, "brltty", "/dev/bus/usb/001/004");
     },
     FindingKind::kClaimedByBrltty,
     "ZQ-5310 00000001 (USB 1-2) interface 1-2:1.0 has no serial port: brltty (process 812) "
     "claims it.",
     "sudo apt remove brltty", true},
    {"another program claims it",
     [](DoctorTree& t) {
         t.Remove(std::string(DoctorTree::kInterface) + "/ttyUSB0");
         t.Driver("usbfs");
         t.Process(900, "flashtool", "/dev/bus/usb/001/004");
     },
     FindingKind::kClaimedByProgram, "flashtool (process 900) claims it.", "Close that program",
     true},
    {"no driver bound",
     [](DoctorTree& t) {
         t.Remove(std::string(DoctorTree::kInterface) + "/ttyUSB0");
         t.Remove(std::string(DoctorTree::kInterface) + "/driver");
     },
     FindingKind::kNoDriver, "has no serial port: no driver is bound to it.", "modprobe", true},
    {"no radio", [](DoctorTree& t) { t.Remove(DoctorTree::kDevice); }, FindingKind::kNoRadio,
     "No USB device with the product text ZQ-5310 is connected.", "update mode", true},
    {"a node without the uaccess tag", [](DoctorTree& t) { t.Udev("E:ID_MM_DEVICE_IGNORE=1\n"); },
     FindingKind::kRuleNotApplied,
     "The udev rule is installed but not applied to /dev/ttyUSB0 (no uaccess tag).",
     "udevadm trigger", true},
    {"rule missing",
     [](DoctorTree& t) {
         t.Remove("/usr/lib/udev/rules.d/70-zq5310.rules");
         t.Udev("");
         t.DropAccessList();
     },
     FindingKind::kRuleMissing, "The updater's udev rule (70-zq5310.rules) is not installed.",
     "Install the zq5310-update package", true},
    {"remote login",
     [](DoctorTree& t) {
         t.DropAccessList();
         t.Session("SEAT=\nREMOTE=1\n");
     },
     FindingKind::kRemoteLogin,
     "You are logged in remotely, where the udev rule gives no access to /dev/ttyUSB0 (owner "
     "root, group dialout, mode 0660, no access list).",
     "Join dialout (sudo usermod -aG dialout $USER), then log in again.", true},
    {"a group joined after the login began",
     [](DoctorTree& t) {
         t.DropAccessList();
         t.Write("/etc/group", "root:x:0:\ndialout:x:20:bob,alice\nalice:x:1000:\n");
     },
     FindingKind::kNewLoginNeeded,
     "You were made a member of dialout after this login began, so it does not count yet for "
     "/dev/ttyUSB0.",
     "newgrp dialout", true},
    {"no access at the seat", [](DoctorTree& t) { t.DropAccessList(); }, FindingKind::kNoAccess,
     "No access to /dev/ttyUSB0 (owner root, group dialout, mode 0660, no access list).",
     "Install the udev rule", true},
    {"a holder", [](DoctorTree& t) { t.Process(4242, "minicom", "/dev/ttyUSB0"); },
     FindingKind::kHeldByProgram, "/dev/ttyUSB0 is in use by minicom (process 4242).",
     "Close that program", true},
    {"ModemManager probes",
     [](DoctorTree& t) {
         t.Udev("G:uaccess\n");
         t.Process(700, "ModemManager", "/dev/null");
     },
     FindingKind::kModemManagerProbes,
     "ModemManager (process 700) runs and may probe /dev/ttyUSB0 (ID_MM_DEVICE_IGNORE not set).",
     "systemctl stop ModemManager", true},
    {"a slow adapter", [](DoctorTree& t) { t.Latency(16); }, FindingKind::kLatencyHigh,
     "holds received bytes up to 16 ms", "sets the timer to 1 ms", false},
};

TEST(Doctor, EachFaultIsNamedWithItsRemedy) {
    for (const FaultCase& c : kFaults) {
        SCOPED_TRACE(c.name);
        DoctorTree tree;
        if (!tree.AccessListSet() || !tree.Node(0, DoctorTree::kDialout, 0660))
            GTEST_SKIP() << "needs root to set the node's owner and access list";
        c.breakIt(tree);
        const auto findings = platform::ExamineComputer(tree.Scope());
        const auto found = Find(findings, c.kind);
        ASSERT_TRUE(found) << AllText(findings);
        EXPECT_NE(found->finding.find(c.words), std::string::npos) << found->finding;
        EXPECT_NE(found->remedy.find(c.remedy), std::string::npos) << found->remedy;
        EXPECT_EQ(platform::AnythingBlocks(findings), c.blocks) << AllText(findings);
    }
}

// Without an access list, seat or not, a remote login that is in the group
// has the port: the group is enough.
TEST(Doctor, AGroupMemberNeedsNoSeat) {
    DoctorTree tree;
    if (!tree.Node(0, DoctorTree::kDialout, 0660)) GTEST_SKIP() << "needs root";
    tree.DropAccessList();
    tree.Session("REMOTE=1\n");
    platform::DoctorScope scope = tree.Scope();
    scope.groups.push_back(DoctorTree::kDialout);
    const auto findings = platform::ExamineComputer(scope);
    EXPECT_TRUE(Find(findings, FindingKind::kAccessGranted)) << AllText(findings);
    EXPECT_FALSE(platform::AnythingBlocks(findings)) << AllText(findings);
}

class ScopedEnv {
  public:
    ScopedEnv(const char* n, const char* value) : name(n) {
        if (const char* old = std::getenv(n)) saved = old;
        if (value != nullptr)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~ScopedEnv() {
        if (saved)
            setenv(name, saved->c_str(), 1);
        else
            unsetenv(name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name;
    std::optional<std::string> saved;
};

TEST(Doctor, FoldersThatCannotHoldStateOrLockBlock) {
    DoctorTree tree;
    tree.Write("/home/file", "not a folder");
    const ScopedEnv home("HOME", tree.At("/home/file").c_str());
    const ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    platform::DoctorScope scope = tree.Scope();
    scope.checkFolders = true;
    scope.stateFolder = tree.At("/home/file/state");
    const auto findings = platform::ExamineComputer(scope);
    const auto state = Find(findings, FindingKind::kStateFolderUnusable);
    ASSERT_TRUE(state) << AllText(findings);
    EXPECT_NE(state->finding.find(tree.At("/home/file/state")), std::string::npos);
    EXPECT_EQ(state->weight, FindingWeight::kBlocks);
}

TEST(Doctor, UsableFoldersAreSaidSo) {
    DoctorTree tree;
    tree.Folder("/run/user");
    chmod(tree.At("/run/user").c_str(), 0700);
    const ScopedEnv runtime("XDG_RUNTIME_DIR", tree.At("/run/user").c_str());
    platform::DoctorScope scope = tree.Scope();
    scope.checkFolders = true;
    scope.stateFolder = tree.At("/state/zq5310-update");
    const auto findings = platform::ExamineComputer(scope);
    EXPECT_TRUE(Find(findings, FindingKind::kStateFolderUsable)) << AllText(findings);
}

}  // namespace
