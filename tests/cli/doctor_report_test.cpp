// --doctor: one line per finding with its remedy, and the exit code.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/CliOptions.h"
#include "cli/DoctorReport.h"

namespace {

using platform::FindingKind;
using platform::MakeFinding;

TEST(DoctorReport, OneLineAFindingAndOneWhenSomethingStandsInTheWay) {
    std::vector<platform::DoctorFinding> findings = {
        MakeFinding(FindingKind::kRadioPort,
                    "ZQ-5310 00000001 (USB 1-2) has its serial port "
                    "/dev/ttyUSB0.",
                    "/dev/ttyUSB0"),
        MakeFinding(FindingKind::kLatencyHigh, "The adapter holds received bytes up to 16 ms.",
                    "/dev/ttyUSB0"),
    };
    std::ostringstream fine;
    EXPECT_EQ(cli::PrintDoctorReport(findings, fine), 0);
    EXPECT_EQ(fine.str(),
              "ok      radio: ZQ-5310 00000001 (USB 1-2) has its serial port /dev/ttyUSB0.\n"
              "note    latency: The adapter holds received bytes up to 16 ms. Remedy: Install "
              "the udev rule, which sets the timer to 1 ms, and plug the radio in again.\n");

    findings.push_back(MakeFinding(FindingKind::kRemoteLogin, "You are logged in remotely.",
                                   "/dev/ttyUSB0", "dialout"));
    std::ostringstream blocked;
    EXPECT_EQ(cli::PrintDoctorReport(findings, blocked), 1);
    EXPECT_NE(blocked.str().find("PROBLEM access: You are logged in remotely. Remedy: Join dialout "
                                 "(sudo usermod -aG dialout $USER), then log in again.\n"),
              std::string::npos)
        << blocked.str();
}

// A finding may quote a device's own words; whatever the doctor's layer
// below made of them, nothing reaches the terminal raw.
TEST(DoctorReport, ShowsAControlInAFindingVisibly) {
    const std::vector<platform::DoctorFinding> findings = {
        MakeFinding(FindingKind::kRadioPort, "ZQ-5310 \x1b]0;TITLE\x07 (USB 1-2) has its port.",
                    "/dev/ttyUSB0")};
    std::ostringstream out;
    cli::PrintDoctorReport(findings, out);
    EXPECT_EQ(out.str(), "ok      radio: ZQ-5310 \\x1b]0;TITLE\\x07 (USB 1-2) has its port.\n");
}

TEST(DoctorReport, IsAnOptionOfItsOwn) {
    const cli::ParsedOptions parsed = cli::ParseCliOptions({"--doctor"});
    ASSERT_TRUE(parsed.ok);
    EXPECT_TRUE(parsed.options.doctor);
    EXPECT_NE(cli::UsageText("zq5310-update-cli").find("--doctor"), std::string::npos);
}

}  // namespace
