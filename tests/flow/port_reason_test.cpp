// The failure screens' reason line: the first finding about the computer
// that can cause the screen, else the port's own failure.
#include <gtest/gtest.h>

#include "flow/DoctorWords.h"
#include "flow/PortFailureText.h"
#include "flow/ResultTable.h"
#include "tests/flow/PortReasons.h"
#include "tests/support/SampleFindings.h"

namespace {

using platform::DoctorFinding;
using platform::FindingKind;
using platform::MakeFinding;
using platform::OpenFailureKind;

const DoctorFinding kBrltty = zqtest::BrlttyClaims();
const DoctorFinding kRuleMissing = MakeFinding(FindingKind::kRuleMissing);
const DoctorFinding kRemote = zqtest::RemoteLogin();
const DoctorFinding kHolder = zqtest::HeldByMinicom();
const DoctorFinding kOtherPortHeld = zqtest::HeldByMinicom("/dev/ttyUSB1");
const DoctorFinding kSlow = zqtest::SlowAdapter();

std::string Line(const DoctorFinding& f) {
    return FindingWords(f) + " " + RemedyWords(f);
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
         "ZQ-5310 00000001 (USB 1-2) interface 1-2:1.0 has no serial port: brltty (process 812) "
         "claims it. Remove brltty (sudo apt remove brltty) or stop it (sudo systemctl mask --now "
         "brltty-udev.service brltty.service), then plug the radio in again."},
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
