// The failure screens' reason line: the first finding about the computer
// that can cause the screen, else the port's own failure.
#include <gtest/gtest.h>

#include "flow/PortFailureText.h"
#include "flow/ResultTable.h"
#include "tests/flow/PortReasons.h"

namespace {

using platform::DoctorFinding;
using platform::FindingKind;
using platform::MakeFinding;
using platform::OpenFailureKind;

const DoctorFinding kBrltty =
    MakeFinding(FindingKind::kClaimedByBrltty,
                "ZQ-5310 00000001 (USB 1-2) interface 1-2:1.0 has no serial "
                "port: brltty (process 812) claims it.",
                "1-2");
const DoctorFinding kRuleMissing =
    MakeFinding(FindingKind::kRuleMissing, "The updater's udev rule is not installed.");
const DoctorFinding kRemote = MakeFinding(FindingKind::kRemoteLogin, "You are logged in remotely.",
                                          "/dev/ttyUSB0", "dialout");
const DoctorFinding kHolder =
    MakeFinding(FindingKind::kHeldByProgram, "/dev/ttyUSB0 is in use by minicom (process 4242).",
                "/dev/ttyUSB0");
const DoctorFinding kOtherPortHeld =
    MakeFinding(FindingKind::kHeldByProgram, "/dev/ttyUSB1 is in use by minicom (process 4242).",
                "/dev/ttyUSB1");
const DoctorFinding kSlow =
    MakeFinding(FindingKind::kLatencyHigh, "The adapter holds bytes 16 ms.", "/dev/ttyUSB0");

std::string Line(const DoctorFinding& f) {
    return f.finding + " " + f.remedy;
}

struct ReasonCase {
    const char* name;
    int screen;
    platform::OpenFailure failure;
    std::vector<DoctorFinding> findings;
    std::string expected;
};

TEST(PortScreenReason, NamesTheFirstFindingThatCanCauseTheScreen) {
    const platform::OpenFailure denied = Denied(true);
    const platform::OpenFailure held = HeldBy(4242, "minicom");
    const ReasonCase cases[] = {
        {"brltty hides the port",
         flow::kScreenNoRadio,
         {},
         {kSlow, kRuleMissing, kBrltty},
         Line(kBrltty)},
        {"nothing hides it", flow::kScreenNoRadio, {}, {kRuleMissing, kSlow}, ""},
        {"rule missing, before the login",
         flow::kScreenPortAccess,
         denied,
         {kBrltty, kRuleMissing, kRemote},
         Line(kRuleMissing)},
        {"remote login", flow::kScreenPortAccess, denied, {kSlow, kRemote}, Line(kRemote)},
        {"a holder, not the rule, for a port in use",
         flow::kScreenPortAccess,
         held,
         {kRuleMissing, kHolder},
         Line(kHolder)},
        {"another port's holder is not the reason",
         flow::kScreenPortAccess,
         held,
         {kOtherPortHeld},
         "/dev/ttyUSB0 is in use by minicom (process 4242). Close it and try "
         "again."},
        {"no finding: the open's own reason",
         flow::kScreenPortAccess,
         denied,
         {},
         "No access to /dev/ttyUSB0 (owner root, group dialout): install the udev rule, or join "
         "dialout (sudo usermod -aG dialout $USER) and log in again."},
        {"another screen", 16, denied, {kRemote}, ""},
    };
    for (const ReasonCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PortScreenReason(c.screen, c.failure, c.findings), c.expected);
    }
}

}  // namespace
