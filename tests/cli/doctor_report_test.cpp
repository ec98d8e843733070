// --doctor: one line per finding with its remedy, and the exit code.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliOptions.h"
#include "cli/DoctorReport.h"
#include "tests/support/SampleFindings.h"

namespace {

using platform::FindingKind;
using platform::MakeFinding;

TEST(DoctorReport, OneLineAFindingAndOneWhenSomethingStandsInTheWay) {
    std::vector<platform::DoctorFinding> findings = {
        zqtest::RadioPort("ZQ-5310 00000001"),
        zqtest::SlowAdapter(),
    };
    std::ostringstream fine;
    EXPECT_EQ(cli::PrintDoctorReport(findings, fine), 0);
    EXPECT_EQ(fine.str(),
              "ok      radio: ZQ-5310 00000001 (USB 1-2) has its serial port /dev/ttyUSB0.\n"
              "note    latency: The adapter of /dev/ttyUSB0 holds received bytes up to 16 ms "
              "(latency timer); the updater asks for 1 ms, and runs slower if the driver "
              "refuses. Remedy: Install the udev rule, which sets the timer to 1 ms, and plug the "
              "radio in again.\n");

    findings.push_back(zqtest::RemoteLogin());
    std::ostringstream blocked;
    EXPECT_EQ(cli::PrintDoctorReport(findings, blocked), 1);
    EXPECT_NE(blocked.str().find("PROBLEM access: You are logged in remotely, where the udev rule "
                                 "gives no access to /dev/ttyUSB0 (owner root, group dialout, "
                                 "mode crw-rw----, no access list). Remedy: Join dialout "
                                 "(sudo usermod -aG dialout $USER), then log in again.\n"),
              std::string::npos)
        << blocked.str();
}

// A finding may quote a device's own words: nothing of them reaches the
// terminal raw.
TEST(DoctorReport, ShowsAControlInAFindingVisibly) {
    const std::vector<platform::DoctorFinding> findings = {
        zqtest::RadioPort("ZQ-5310 \x1b]0;TITLE\x07")};
    std::ostringstream out;
    cli::PrintDoctorReport(findings, out);
    EXPECT_EQ(out.str(),
              "ok      radio: ZQ-5310 \\x1b]0;TITLE\\x07 (USB 1-2) has its serial port "
              "/dev/ttyUSB0.\n");
}

TEST(DoctorReport, IsAnOptionOfItsOwn) {
    const cli::ParsedOptions parsed = cli::ParseCliOptions({"--doctor"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.options.doctor);
    // Parsing alone is not enough: the usage text has to name the option too, or users could not
    // discover it.
    EXPECT_NE(cli::UsageText("zq5310-update-cli").find("--doctor"), std::string::npos);
}

}  // namespace
