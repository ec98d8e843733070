// The doctor against device trees made by umockdev (tests/platform/trees),
// each suite run under the tree its name says (see CMakeLists.txt).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "flow/DoctorWords.h"
#include "platform/AccountNames.h"
#include "platform/DoctorFinding.h"
#include "platform/SetupDoctor.h"
#include "tests/platform/DoctorTree.h"

namespace {

using platform::DoctorFinding;
using platform::FindingKind;
using platform::FindingWeight;

// Gives a copy of the first finding of that kind, so the result does not depend on the vector
// living on. A second finding of the same kind goes unnoticed.
std::optional<DoctorFinding> Find(const std::vector<DoctorFinding>& findings, FindingKind kind) {
    const auto it = std::find_if(findings.begin(), findings.end(),
                                 [kind](const DoctorFinding& f) { return f.kind == kind; });
    if (it == findings.end()) return std::nullopt;
    return *it;
}

std::string AllText(const std::vector<DoctorFinding>& findings) {
    std::string text;
    for (const DoctorFinding& f : findings) text += FindingWords(f) + " | " + RemedyWords(f) + "\n";
    return text;
}

// umockdev-run sets UMOCKDEV_DIR for the program it starts. Only its presence counts, not its
// value.
bool UnderTree() {
    return std::getenv("UMOCKDEV_DIR") != nullptr;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave the helper and the test would run on. It belongs first in a test's body.
#define NEEDS_TREE() \
    if (!UnderTree()) GTEST_SKIP() << "run under umockdev-run, as CTest does"

TEST(DoctorRules, EveryFindingHasItsRowAndEveryBlockerARemedy) {
    for (int k = 0; k <= static_cast<int>(FindingKind::kStateFolderUsable); ++k) {
        const auto kind = static_cast<FindingKind>(k);
        const platform::FindingRow& row = platform::RowOf(kind);
        EXPECT_EQ(row.kind, kind) << k;
        EXPECT_EQ(RemedyWords(platform::MakeFinding(kind)).empty(),
                  row.weight == FindingWeight::kFine)
            << row.id;
    }
}

TEST(DoctorOnRadio, AHealthyComputerHasNothingInTheWay) {
    NEEDS_TREE();
    DoctorTree tree;
    const auto findings = platform::ExamineComputer(tree.Scope());
    EXPECT_FALSE(platform::AnythingBlocks(findings)) << AllText(findings);
    for (FindingKind kind :
         {FindingKind::kRadioPort, FindingKind::kRuleApplied, FindingKind::kModemManagerAbsent,
          FindingKind::kAccessGranted, FindingKind::kLatencyLow}) {
        EXPECT_TRUE(Find(findings, kind)) << static_cast<int>(kind) << "\n" << AllText(findings);
    }
    const auto port = Find(findings, FindingKind::kRadioPort);
    ASSERT_TRUE(port);
    EXPECT_EQ(FindingWords(*port), "ZQ-5310 00000001 (USB 1-2) has its serial port /dev/ttyUSB0.");
    const auto access = Find(findings, FindingKind::kAccessGranted);
    ASSERT_TRUE(access);
    EXPECT_EQ(FindingWords(*access),
              "You may read and write /dev/ttyUSB0 (owner " + platform::UserName(0) + ", group " +
                  platform::GroupName(DoctorTree::kDialout) + ", mode 0660, with an access list).");
    EXPECT_EQ(access->device, "/dev/ttyUSB0");
}

// One thing wrong with an otherwise healthy computer, and what the doctor must say about it.
struct FaultCase {
    const char* name;
    // Run on a fresh DoctorTree before its Scope() is taken.
    std::function<void(DoctorTree&)> breakIt;
    FindingKind kind;
    const char* words;   // in the finding
    const char* remedy;  // in the remedy
    // Whether anything at all blocks, over all the findings and not just the one of this kind.
    bool blocks;
    // Cases that name none fall back to kNoRadio, which must not turn up in a tree that has a
    // radio.
    FindingKind absent = FindingKind::kNoRadio;  // a finding that must not be made
};

// Group 20 is "dialout" on Debian; the name service names it wherever it runs.
const FaultCase kRadioFaults[] = {
    {"a node without the uaccess tag", [](DoctorTree& t) { t.marks.uaccess = false; },
     FindingKind::kRuleNotApplied,
     "The udev rule is installed but not applied to /dev/ttyUSB0 (no uaccess tag).",
     "udevadm trigger", true},
    {"udev has no record",
     [](DoctorTree& t) {
         t.marks = {false, false};
     },
     FindingKind::kNoUdevRecord, "udev has no record of /dev/ttyUSB0", "join the port's group",
     false},
    {"rule missing",
     [](DoctorTree& t) {
         t.RemoveRule();
         t.marks.uaccess = false;
         t.DropAccessList();
     },
     FindingKind::kRuleMissing, "The updater's udev rule (70-zq5310.rules) is not installed.",
     "Install the zq5310-update package", true},
    {"remote login",
     [](DoctorTree& t) {
         t.DropAccessList();
         t.scope.login = platform::SeatLogin::kRemote;
     },
     FindingKind::kRemoteLogin,
     "You are logged in remotely, where the udev rule gives no access to /dev/ttyUSB0",
     "), then log in again.", true},
    {"a group joined after the login began",
     [](DoctorTree& t) {
         t.DropAccessList();
         t.scope.loginGroups = {DoctorTree::kAliceGroup, DoctorTree::kDialout};
     },
     FindingKind::kNewLoginNeeded, "after this login began, so it does not count yet for ",
     "Log out and in again (or start a shell with: newgrp ", true},
    // The rule is in place and tagged the port, yet the seat's access list
    // did not reach this login: installing the rule again is no remedy.
    {"the rule installed, the port closed at the seat", [](DoctorTree& t) { t.DropAccessList(); },
     FindingKind::kAccessListNotGiven,
     "The udev rule is installed, but /dev/ttyUSB0 gives this login no access", "udevadm trigger",
     true, FindingKind::kNoAccess},
    {"no access without the rule",
     [](DoctorTree& t) {
         t.RemoveRule();
         t.DropAccessList();
     },
     FindingKind::kNoAccess, "No access to /dev/ttyUSB0", "Install the udev rule", true,
     FindingKind::kAccessListNotGiven},
    {"a holder",
     [](DoctorTree& t) {
         t.holders[DoctorTree::kPort] = {4242, "minicom"};
     },
     FindingKind::kHeldByProgram, "/dev/ttyUSB0 is in use by minicom (process 4242).",
     "Close that program", true},
    {"ModemManager runs, kept away by the rule",
     [](DoctorTree& t) { t.running[700] = "ModemManager"; }, FindingKind::kModemManagerKeptAway,
     "ModemManager (process 700) runs; the udev rule keeps it", "", false},
    {"the port's node is missing", [](DoctorTree& t) { t.nodePresent = false; },
     FindingKind::kNoNode, "The radio's port /dev/ttyUSB0 has no device node.", "udev", true},
    // Other users' descriptors unreadable: no holder seen is not no holder.
    {"other users' processes hidden",
     [](DoctorTree& t) {
         t.scope.sight = platform::ProcessSight::kOwnDescriptors;
         t.othersHidden = true;
     },
     FindingKind::kProcessesHidden, "processes of other users are hidden from this login.",
     "as root", false},
    // With hidepid, ModemManager's absence from /proc proves nothing.
    {"/proc mounted with hidepid",
     [](DoctorTree& t) { t.scope.sight = platform::ProcessSight::kOwnProcessesOnly; },
     FindingKind::kModemManagerUnknown, "/proc hides the processes of other users (hidepid)",
     "as root", false, FindingKind::kModemManagerAbsent},
};

TEST(DoctorOnRadio, EachFaultIsNamedWithItsRemedy) {
    NEEDS_TREE();
    for (const FaultCase& c : kRadioFaults) {
        SCOPED_TRACE(c.name);
        DoctorTree tree;
        c.breakIt(tree);
        const auto findings = platform::ExamineComputer(tree.Scope());
        const auto found = Find(findings, c.kind);
        ASSERT_TRUE(found) << AllText(findings);
        EXPECT_NE(FindingWords(*found).find(c.words), std::string::npos) << FindingWords(*found);
        EXPECT_NE(RemedyWords(*found).find(c.remedy), std::string::npos) << RemedyWords(*found);
        // The line shows both: the remedy is said once, after the finding.
        if (c.remedy[0] != '\0') {
            EXPECT_EQ(FindingWords(*found).find(c.remedy), std::string::npos)
                << FindingWords(*found);
        }
        EXPECT_EQ(platform::AnythingBlocks(findings), c.blocks) << AllText(findings);
        EXPECT_FALSE(Find(findings, c.absent)) << AllText(findings);
    }
}

// Through the tree's own property: without ID_MM_DEVICE_IGNORE a running
// ModemManager may probe the port.
TEST(DoctorOnRadio, ModemManagerProbesAPortTheRuleDoesNotKeepItFrom) {
    NEEDS_TREE();
    DoctorTree tree;
    tree.running[700] = "ModemManager";
    // These two lines change only the pretended side. The port's properties belong to the umockdev
    // tree and stay as they are, whether the rule file is there or not.
    tree.RemoveRule();
    tree.marks.uaccess = false;
    const auto findings = platform::ExamineComputer(tree.Scope());
    // The tree's port carries ID_MM_DEVICE_IGNORE=1, read through libudev.
    EXPECT_FALSE(Find(findings, FindingKind::kModemManagerProbes)) << AllText(findings);
    // Said although alice still has her access list: a missing rule is reported even while the
    // port is open to her.
    EXPECT_TRUE(Find(findings, FindingKind::kRuleMissing)) << AllText(findings);
}

// Without an access list, seat or not, a remote login that is in the group
// has the port: the group is enough.
TEST(DoctorOnRadio, AGroupMemberNeedsNoSeat) {
    NEEDS_TREE();
    DoctorTree tree;
    tree.DropAccessList();
    tree.scope.login = platform::SeatLogin::kRemote;
    // Goes into groups, what the login holds now, and not into loginGroups, which would only call
    // for a new login. Mode 0660 then gives group 20 both reading and writing.
    tree.scope.groups.push_back(DoctorTree::kDialout);
    const auto findings = platform::ExamineComputer(tree.Scope());
    EXPECT_TRUE(Find(findings, FindingKind::kAccessGranted)) << AllText(findings);
    EXPECT_FALSE(platform::AnythingBlocks(findings)) << AllText(findings);
}

// Nothing pretended: this process, the tree's node as umockdev makes it (a
// pseudo-terminal of the test's user), udev's database (which umockdev does
// not write) and the name service.
TEST(DoctorOnRadio, AsThisProcessSeesTheTree) {
    NEEDS_TREE();
    DoctorTree tree;
    platform::DoctorScope scope = platform::DoctorScope::ForThisProcess();
    scope.checkFolders = false;
    scope.portsFolder.clear();
    scope.ruleFolders = tree.scope.ruleFolders;
    EXPECT_EQ(scope.uid, getuid());
    EXPECT_NE(std::find(scope.loginGroups.begin(), scope.loginGroups.end(), getgid()),
              scope.loginGroups.end())
        << "the name service gives the user's primary group";
    const auto findings = platform::ExamineComputer(scope);
    const auto access = Find(findings, FindingKind::kAccessGranted);
    ASSERT_TRUE(access) << AllText(findings);
    EXPECT_NE(FindingWords(*access).find("(owner " + platform::UserName(getuid()) + ", "),
              std::string::npos)
        << FindingWords(*access);
    EXPECT_TRUE(Find(findings, FindingKind::kNoUdevRecord)) << AllText(findings);
    EXPECT_TRUE(Find(findings, FindingKind::kLatencyLow)) << AllText(findings);
}

// Who holds the USB device, and how the doctor must then explain the radio's missing port.
struct ClaimCase {
    const char* name;
    // Nothing here means that the search finds no holder; the doctor must then say that it cannot
    // see the program.
    std::optional<platform::FileHolder> holder;
    FindingKind kind;
    const char* words;
};

TEST(DoctorOnClaimed, AnInterfaceWithoutAPortIsExplained) {
    NEEDS_TREE();
    const ClaimCase cases[] = {
        {"brltty", platform::FileHolder{812, "brltty"}, FindingKind::kClaimedByBrltty,
         "ZQ-5310 00000001 (USB 1-2) interface 1-2:1.0 has no serial port: brltty (process "
         "812) claims it."},
        {"another program", platform::FileHolder{900, "flashtool"}, FindingKind::kClaimedByProgram,
         "flashtool (process 900) claims it."},
        {"nobody to be seen", std::nullopt, FindingKind::kClaimedByProgram,
         "a program this login cannot see claims it."},
    };
    for (const ClaimCase& c : cases) {
        SCOPED_TRACE(c.name);
        DoctorTree tree;
        if (c.holder) tree.holders["/dev/bus/usb/001/004"] = *c.holder;
        const auto findings = platform::ExamineComputer(tree.Scope());
        const auto found = Find(findings, c.kind);
        ASSERT_TRUE(found) << AllText(findings);
        EXPECT_NE(FindingWords(*found).find(c.words), std::string::npos) << FindingWords(*found);
        EXPECT_EQ(found->device, "1-2");
        // The second radio's interface has no driver at all.
        const auto noDriver = Find(findings, FindingKind::kNoDriver);
        ASSERT_TRUE(noDriver) << AllText(findings);
        EXPECT_EQ(FindingWords(*noDriver),
                  "ZQ-5310 00000002 (USB 1-3) interface 1-3:1.0 has no serial port: no driver "
                  "is bound to it.");
        EXPECT_TRUE(platform::AnythingBlocks(findings));
    }
}

// A virtual radio's port in ZQ5310_PORTS is a radio's port: nothing blocks.
TEST(DoctorOnNothing, NoRadioBlocksUnlessThePortsFolderOffersOne) {
    NEEDS_TREE();
    DoctorTree tree;
    const auto alone = platform::ExamineComputer(tree.Scope());
    const auto none = Find(alone, FindingKind::kNoRadio);
    ASSERT_TRUE(none) << AllText(alone);
    EXPECT_EQ(FindingWords(*none), "No USB device with the product text ZQ-5310 is connected.");

    const std::string ports = tree.folder.path + "/ports";
    std::filesystem::create_directories(ports);
    tree.scope.portsFolder = ports;
    const auto empty = platform::ExamineComputer(tree.Scope());
    EXPECT_TRUE(Find(empty, FindingKind::kPortsFolderEmpty)) << AllText(empty);
    EXPECT_TRUE(platform::AnythingBlocks(empty));

    std::ofstream(tree.folder.path + "/pty") << "";
    std::filesystem::create_symlink(tree.folder.path + "/pty", ports + "/COM3");
    tree.holders[ports + "/COM3"] = {77, "zq5310-radio"};
    const auto offered = platform::ExamineComputer(tree.Scope());
    const auto port = Find(offered, FindingKind::kVirtualPort);
    ASSERT_TRUE(port) << AllText(offered);
    EXPECT_EQ(port->device, ports + "/COM3");
    EXPECT_FALSE(Find(offered, FindingKind::kNoRadio)) << AllText(offered);
    // Its holder is still said.
    EXPECT_TRUE(Find(offered, FindingKind::kHeldByProgram)) << AllText(offered);
    tree.holders.clear();
    EXPECT_FALSE(platform::AnythingBlocks(platform::ExamineComputer(tree.Scope())));
}

// A ports-folder entry whose text names the radio but would drive a terminal
// is left out by the search: the doctor says so, with the text made visible.
TEST(DoctorOnNothing, APortWhoseTextCannotBeTrustedIsNoRadio) {
    NEEDS_TREE();
    DoctorTree tree;
    const std::string ports = tree.folder.path + "/ports";
    std::filesystem::create_directories(ports);
    std::ofstream(tree.folder.path + "/pty") << "";
    for (const char* entry : {"/COM3", "/COM4", "/COM5"})
        std::filesystem::create_symlink(tree.folder.path + "/pty", ports + entry);
    tree.scope.portsFolder = ports;
    tree.scope.describedText = [](int port) -> std::optional<std::string> {
        if (port == 3) return "ZQ-5310 \x1b]0;TITLE\x07 A";
        if (port == 4) return "ZQ-5310 00000001 A";
        if (port == 5) return "ZQ-5310 \x1b[2J B";  // another interface: not a candidate
        return std::nullopt;
    };
    const auto findings = platform::ExamineComputer(tree.Scope());
    const auto refused = Find(findings, FindingKind::kDeviceTextRefused);
    ASSERT_TRUE(refused) << AllText(findings);
    EXPECT_EQ(FindingWords(*refused),
              "COM3 of the ports folder is not taken for a radio: its device text "
              "\"ZQ-5310 \\x1b]0;TITLE\\x07 A\" holds control characters.");
    EXPECT_EQ(refused->device, ports + "/COM3");
    EXPECT_EQ(refused->weight, FindingWeight::kBlocks);
    std::vector<std::string> offered;
    for (const DoctorFinding& f : findings)
        if (f.kind == FindingKind::kVirtualPort) offered.push_back(f.device);
    EXPECT_EQ(offered, (std::vector<std::string>{ports + "/COM4", ports + "/COM5"}));
}

// The radio's USB device reports a serial number that would retitle a terminal.
TEST(DoctorOnHostile, AUsbDeviceWhoseTextCannotBeTrustedIsNoRadio) {
    NEEDS_TREE();
    DoctorTree tree;
    const auto findings = platform::ExamineComputer(tree.Scope());
    const auto refused = Find(findings, FindingKind::kDeviceTextRefused);
    ASSERT_TRUE(refused) << AllText(findings);
    EXPECT_EQ(FindingWords(*refused),
              "The USB device 1-2 is not taken for a radio: its device text "
              "\"ZQ-5310 00\\x1b]0;TITLE\\x07 A\" holds control characters.");
    EXPECT_EQ(refused->device, "1-2");
    EXPECT_FALSE(Find(findings, FindingKind::kRadioPort)) << AllText(findings);
    EXPECT_TRUE(platform::AnythingBlocks(findings));
    for (const DoctorFinding& f : findings)
        EXPECT_EQ(FindingWords(f).find('\x1b'), std::string::npos) << FindingWords(f);
}

// The state folder is looked at, never made: under `sudo -E` a folder made
// here would be root's, and the user's own runs could not use it.
TEST(DoctorFolders, TheStateFolderIsCheckedAndNeverMade) {
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> make;
        FindingKind kind;
        const char* words;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {}, FindingKind::kStateFolderUsable,
         "does not exist yet; the updater makes it."},
        {"private",
         [](const std::string& f) {
             std::filesystem::create_directories(f);
             chmod(f.c_str(), 0700);
         },
         FindingKind::kStateFolderUsable, "is usable."},
        {"open to others",
         [](const std::string& f) {
             std::filesystem::create_directories(f);
             chmod(f.c_str(), 0777);
         },
         FindingKind::kStateFolderUnusable, "cannot be used: "},
        {"a file",
         [](const std::string& f) {
             std::filesystem::create_directories(std::filesystem::path(f).parent_path());
             std::ofstream(f) << "";
         },
         FindingKind::kStateFolderUnusable, "cannot be used: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoctorTree tree;
        tree.scope.checkFolders = true;
        const std::string folder = tree.folder.path + "/state/zq5310-update";
        tree.scope.stateFolder = folder;
        c.make(folder);
        std::error_code error;
        const bool existed = std::filesystem::exists(folder, error);
        const auto findings = platform::ExamineComputer(tree.Scope());
        const auto found = Find(findings, c.kind);
        ASSERT_TRUE(found) << AllText(findings);
        EXPECT_NE(FindingWords(*found).find(folder), std::string::npos) << FindingWords(*found);
        EXPECT_NE(FindingWords(*found).find(c.words), std::string::npos) << FindingWords(*found);
        EXPECT_EQ(std::filesystem::exists(folder, error), existed) << "the doctor made it";
        EXPECT_EQ(std::filesystem::exists(tree.folder.path + "/state", error), existed);
    }
}

}  // namespace
