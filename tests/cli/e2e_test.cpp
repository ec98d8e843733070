// zq5310-update-cli itself, run as a process against the virtual radio on a
// pseudo-terminal, with the ports folder and the lock folder private to the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/CliEndToEnd.h"

namespace {

using namespace clie2e;

TEST_F(CliEndToEnd, YesUpdatesAllFiveAreas) {
    StartRadio({});  // every area blank
    ASSERT_TRUE(radio->ImagesAvailable());
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasWritten, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(report.restarts, 2);
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();

    const std::string& text = Output();
    EXPECT_NE(text.find("=== CAUTION ==="), std::string::npos);
    EXPECT_NE(text.find("It will take approx. "), std::string::npos);
    const char* areas[] = {"MAIN CPU", "CONTROLLER CPU", "SUB CPU", "DV DSP", "IF DSP"};
    std::size_t at = 0;
    for (const char* area : areas) {
        at = text.find(std::string("Updating the firmware in ") + area, at);
        ASSERT_NE(at, std::string::npos) << area << " in\n" << text;
        EXPECT_NE(text.find(std::string(area) + " ", at), std::string::npos);
    }
    // Not a terminal: plain progress lines, no colour, no redraw.
    EXPECT_NE(text.find("IF DSP         100%"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\x1b["), std::string::npos);
    EXPECT_NE(text.find("Firmware updating is completed."), std::string::npos);
    // The virtual radio takes the test images unasked, and the plan says what they are.
    EXPECT_LT(text.find("built-in images: synthetic test images, not firmware for a real radio"),
              text.find("[Y]es/[N]o", text.find("It will take approx. ")));
}

// The search finds a radio on a USB serial device, described as the kernel
// describes one; the device node itself need not exist, as nothing may open it.
TEST_F(CliEndToEnd, TestImagesNeverGoToARadioOnAUsbDevice) {
    namespace fs = std::filesystem;
    TempFolder sysfs;
    const fs::path usb = fs::path(sysfs.path) / "devices" / "usb1" / "1-1";
    const fs::path interface = usb / "1-1:1.0";
    fs::create_directories(interface / "ttyUSB127");
    std::ofstream(usb / "product") << "ZQ-5310\n";
    std::ofstream(usb / "serial") << "00000042\n";
    std::ofstream(interface / "bInterfaceNumber") << "00\n";
    fs::create_directories(fs::path(sysfs.path) / "class" / "tty" / "ttyUSB127");
    fs::create_directory_symlink(interface / "ttyUSB127",
                                 fs::path(sysfs.path) / "class" / "tty" / "ttyUSB127" / "device");
    envChanges = {{"ZQ5310_TEST_SYSFS_ROOT", QString::fromStdString(sysfs.path)},
                  {"ZQ5310_PORTS", QString()}};
    executable = ZQ_CLI_BESIDE_FAKE_SYSFS;

    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitRefused) << Output();
    const std::size_t screen = output.find("The connected ZQ-5310 cannot update.");
    ASSERT_NE(screen, std::string::npos) << output;
    EXPECT_NE(output.find("/dev/ttyUSB127", screen), std::string::npos) << output;
    EXPECT_NE(output.find("--allow-test-images", screen), std::string::npos) << output;

    // Asked for explicitly, the run goes on to the port, which is not there.
    Relaunch({"--yes", "--allow-test-images"});
    ASSERT_EQ(RunToEnd(), kExitPortNotAccessible) << Output();
    EXPECT_NE(output.find("/dev/ttyUSB127"), std::string::npos) << output;

    // A look writes nothing, so it is not refused: it goes on to the port too.
    Relaunch({"--check"});
    ASSERT_EQ(RunToEnd(), kExitPortNotAccessible) << Output();
    EXPECT_EQ(output.find("--allow-test-images"), std::string::npos) << output;
}

// --port with a path: as given, and a pseudo-terminal is the virtual radio
// by whatever name it is reached.
TEST_F(CliEndToEnd, PortPathIsOpenedAsGiven) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[2] = sim::FlashPreset::kBlank;  // the sub CPU only
    StartRadio(config);

    Launch({"-yp", QString::fromStdString(radio->SlavePath())});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(radio->Report().areasWritten, std::vector<int>{3});
    EXPECT_TRUE(radio->AreaEqualsImages(3));

    // The pseudo-terminal's own path carries no device text: its run's entry
    // stands for any radio, so the radio known by its name writes area 3 once
    // more, and then has nothing left to write.
    Relaunch({"--yes", "--port=" + QString::fromStdString(ports.path) + "/COM4"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(radio->Report().areasWritten, (std::vector<int>{3, 3}));

    Relaunch({"-yp", QString::number(kRadioPort)});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(radio->Report().areasWritten, (std::vector<int>{3, 3})) << "nothing left to write";
}

TEST_F(CliEndToEnd, RadioVanishingInAreaFourFailsTheUpdate) {
    sim::RadioConfig config;
    config.flash = {sim::FlashPreset::kImages, sim::FlashPreset::kImages, sim::FlashPreset::kImages,
                    sim::FlashPreset::kBlank, sim::FlashPreset::kBlank};
    config.faults.vanishArea = 4;
    config.faults.vanishAfterFrame = 100;
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();
    EXPECT_NE(Output().find("Updating the firmware in DV DSP."), std::string::npos);
    EXPECT_NE(Output().find("Firmware of DV DSP updating failed."), std::string::npos) << output;
    EXPECT_EQ(radio->Report().vanishes, 1);
    EXPECT_FALSE(radio->AreaEqualsImages(4));

    // The failed run's log: where it stopped and how, and its path for support.
    std::string path;
    const std::string log = Log(&path);
    EXPECT_NE(output.find("Session log: " + path), std::string::npos) << output;
    EXPECT_NE(log.find(" ms area 4 begins\n"), std::string::npos) << log;
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"( ms area 4 ends: \d+ bytes sent, \d+ received)")))
        << log;
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"( ms result (\d|1\d) \(state \d+, area 4\)\n)")))
        << log;
    EXPECT_NE(log.find(" ms outcome: exit 10: the firmware update failed"), std::string::npos)
        << log;
    EXPECT_EQ(log.find(" > "), std::string::npos) << "no byte trace without --trace";
}

// A completed run's log, one line per event with its time since the start,
// and with --trace the bytes of both directions.
TEST_F(CliEndToEnd, SessionLogOfACompletedRunWithTheByteTrace) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[2] = "1.20-E01";  // the sub CPU reports an older version
    StartRadio(config);
    Launch({"--yes", "--trace"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(output.find("Session log:"), std::string::npos) << "the path only after a failure";
    std::string path;
    const std::string log = Log(&path);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::istringstream lines(log);
    std::string line;
    const std::regex stamped(R"( *\d+ ms .+)");
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    const std::string program = log.substr(0, log.find('\n'));
    EXPECT_NE(
        program.find("(built-in images: synthetic test images, not firmware for a real radio)"),
        std::string::npos)
        << program;
    const char* events[] = {
        " ms program zq5310-update-cli ",
        " ms started 20",
        " ms port search: radio on COM4, device text \"",
        // A pseudo-terminal has no serial settings to ask low latency of.
        " ms low latency asked of the driver (ASYNC_LOW_LATENCY): the driver has no such "
        "setting (Inappropriate ioctl for device); no adapter latency timer\n",
        " ms identification block: ",
        " ms identification block as text: \"",
        " ms result 22 (state ",
        " ms plan: update, ",
        " ms area 3 begins\n",
        " ms area 3 ends: ",
        " ms result 25 (state ",
        " ms outcome: exit 0: the update completed",
    };
    std::size_t at = 0;
    for (const char* event : events) {
        const std::size_t found = log.find(event, at);
        ASSERT_NE(found, std::string::npos) << event << " after " << at << " in\n" << log;
        at = found;
    }
    // The poll byte goes out and the radio echoes it: both directions traced.
    EXPECT_NE(log.find(" ms > 05"), std::string::npos);
    EXPECT_NE(log.find(" ms < 05"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"(area 3 ends: [1-9]\d* bytes sent, [1-9]\d* received, [1-9]\d* frames, \d+\.\d s)")))
        << log;
}

TEST_F(CliEndToEnd, NoRadioAfterFourAttempts) {
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitNoRadio) << Output();
    EXPECT_NE(Output().find("Cannot find the ZQ-5310."), std::string::npos);
    EXPECT_NE(output.find("[R]etry/[C]ancel: Cancel (--yes)"), std::string::npos);
    // Three waits of 3000 ms between the four attempts, on the faster clock.
    EXPECT_GE(clock.elapsed(), 3 * 3000 / kClockScale);
}

// This computer as it is: whatever the doctor finds, each finding begins a
// line under its weight, its text wraps within 80 columns beside the weights,
// and the exit code says whether any of them stands in the way.
TEST_F(CliEndToEnd, DoctorLooksAtThisComputer) {
    Launch({"--doctor"});
    const int code = RunToEnd();
    std::istringstream lines(Output());
    std::string line;
    bool problem = false;
    int count = 0;
    const std::regex finding(R"((ok     |note   |PROBLEM) [a-zA-Z ]+: .+)");
    const std::regex continued(R"( {8}\S.*)");
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 80u) << line;
        if (count > 0 && std::regex_match(line, continued)) continue;
        EXPECT_TRUE(std::regex_match(line, finding)) << line;
        problem = problem || line.rfind("PROBLEM", 0) == 0;
        ++count;
    }
    EXPECT_GE(count, 3) << "the radio, the rule and the folders at least";
    EXPECT_EQ(code, problem ? 1 : 0) << output;
}

TEST_F(CliEndToEnd, PortOptionSkipsTheSearch) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[2] = sim::FlashPreset::kBlank;  // the sub CPU only
    config.deviceText = "not a name the search accepts";
    StartRadio(config);
    Launch({"--yes", "--port", QString::number(kRadioPort)});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    EXPECT_EQ(radio->Report().areasWritten, std::vector<int>{3});
}

TEST_F(CliEndToEnd, CtrlCWhileWritingAsksThenStops) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[1] = sim::FlashPreset::kBlank;  // only the controller CPU to write
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_TRUE(WaitForOutput("Updating the firmware in CONTROLLER CPU.")) << output;
    ASSERT_TRUE(WaitForOutput("CONTROLLER CPU  ")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(WaitForOutput("Stop the update anyway?")) << output;
    EXPECT_NE(output.find("stays incomplete"), std::string::npos);
    process.write("yes\n");
    ASSERT_EQ(RunToEnd(), kExitInterrupted) << Output();
    EXPECT_FALSE(radio->AreaEqualsImages(2));
}

// Nobody is left to answer or to see the rest: the area in hand is finished
// whole and the next one is not begun, as on SIGTERM.
TEST_F(CliEndToEnd, HangUpWhileWritingStopsAtTheEndOfTheArea) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[2] = sim::FlashPreset::kBlank;
    config.flash[4] = sim::FlashPreset::kBlank;
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_TRUE(WaitForOutput("SUB CPU  ")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGHUP), 0);
    ASSERT_EQ(RunToEnd(), kExitInterrupted) << Output();
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    EXPECT_EQ(radio->Report().areasSelected, std::vector<int>{3});
    EXPECT_FALSE(radio->AreaEqualsImages(5));
}

TEST_F(CliEndToEnd, CtrlCBeforeWritingEndsAtOnce) {
    StartRadio({});
    Launch({});  // keyboard answers: the caution waits for one
    ASSERT_TRUE(WaitForOutput("[Y]es/[N]o: ")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    // The keyboard stays open: the end of input would answer No by itself.
    ASSERT_TRUE(WaitForOutput("Interrupted.")) << output;
    ASSERT_EQ(RunToEnd(), kExitInterrupted) << Output();
    EXPECT_TRUE(radio->Report().areasSelected.empty());
}

// A run that failed after the area's version text was written leaves a radio
// that reports the new version for a half-written area; the next run, a new
// process, must write that area again instead of calling the radio up to date.
struct FailedAreaCase {
    const char* label;
    int area;
    const char* name;       // as the program names the area
    const char* olderText;  // what the radio reports before the first run
    int identOffset;        // of the area's text in the identification block
    sim::RadioFaults faults;
};

void PrintTo(const FailedAreaCase& c, std::ostream* out) {
    *out << c.label;
}

class CliRunAfterFailure : public CliEndToEnd,
                           public ::testing::WithParamInterface<FailedAreaCase> {};

TEST_P(CliRunAfterFailure, TheNextRunWritesTheHalfWrittenAreaAgain) {
    const FailedAreaCase& c = GetParam();
    constexpr int kTextLength = 8;
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[c.area - 1] = c.olderText;  // only this area to write: short runs
    config.faults = c.faults;
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();
    ASSERT_FALSE(radio->AreaEqualsImages(c.area));
    const auto written = ImagesIdentBlock();
    const auto left = radio->IdentBlock();
    ASSERT_TRUE(std::equal(left.begin() + c.identOffset, left.begin() + c.identOffset + kTextLength,
                           written.begin() + c.identOffset))
        << "the first run has to stop after the area's new version text was written";

    radio->SetFaults({});
    ASSERT_TRUE(WaitForRadioOnline());
    Relaunch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_NE(output.find("It will take approx. "), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("Updating the firmware in ") + c.name + "."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Firmware updating is completed."), std::string::npos) << output;
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasSelected, (std::vector<int>{c.area, c.area}));
    EXPECT_EQ(report.areasWritten, std::vector<int>{c.area});
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

INSTANTIATE_TEST_SUITE_P(
    Areas, CliRunAfterFailure,
    ::testing::Values(
        FailedAreaCase{"MainCpuVanishes", 1, "MAIN CPU", "1.20-E01", 0, Vanishing(1, 200)},
        FailedAreaCase{"SubCpuRefusesAFrame", 3, "SUB CPU", "1.20-E01", 8, RefusingFrame(3, 80)},
        FailedAreaCase{"DvDspFallsSilent", 4, "DV DSP", "01200001", 28, FallingSilent(4, 40)}),
    [](const ::testing::TestParamInfo<FailedAreaCase>& row) { return row.param.label; });

// The radio does not come back after area 1's restart: the search gives up,
// and Retry typed there searches again and resumes the run to its end.
TEST_F(CliEndToEnd, RetryAfterTheRadioStayedAwayResumesTheRun) {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[0] = "1.20-E01";  // the main CPU only: one restart
    config.awayUntilComeBack = true;
    StartRadio(config);
    Launch({});
    ASSERT_TRUE(WaitForNext("[Y]es/[N]o: ")) << output;  // the caution
    process.write("y\n");
    ASSERT_TRUE(WaitForNext("[O]K/[C]ancel: ")) << output;
    process.write("o\n");
    ASSERT_TRUE(WaitForNext("[Y]es/[N]o: ")) << output;  // the plan
    process.write("y\n");
    ASSERT_TRUE(WaitForNext("Cannot find the ZQ-5310.", kRunLimitMs)) << output;
    ASSERT_TRUE(WaitForNext("[R]etry/[C]ancel: ")) << output;
    EXPECT_TRUE(radio->AreaEqualsImages(1));
    EXPECT_EQ(radio->Report().restarts, 1);
    EXPECT_FALSE(radio->IsOnline());

    radio->ComeBack();
    process.write("r\n");
    ASSERT_EQ(WaitForEnd(), kExitDone) << Output();
    EXPECT_NE(output.find("Firmware updating is completed."), std::string::npos) << output;
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    const sim::RadioReport report = radio->Report();
    EXPECT_EQ(report.areasWritten, std::vector<int>{1});
    EXPECT_EQ(report.restarts, 1);
    EXPECT_TRUE(report.finalByteSeen);
    EXPECT_TRUE(report.violations.empty()) << report.violations.front();
}

// A copy of the program without its folder-call program beside it (nor in
// ../libexec) can neither read nor save the record: it opens no area.
TEST_F(CliEndToEnd, WithoutItsFolderCallProgramNoAreaIsOpened) {
    TempFolder copy;
    const std::filesystem::path program(ZQ_CLI_EXECUTABLE);
    for (const std::filesystem::path& file : {program, program.parent_path() / "libUsbFind.so"})
        std::filesystem::copy_file(file, copy.path + "/" + file.filename().string());
    executable = QString::fromStdString(copy.path + "/" + program.filename().string());
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[2] = sim::FlashPreset::kBlank;
    StartRadio(config);
    Relaunch({"--yes"});
    EXPECT_EQ(RunToEnd(), 13) << Output();
    EXPECT_TRUE(radio->Report().areasSelected.empty());
    const std::string said = std::regex_replace(Output(), std::regex("\\s+"), " ");
    EXPECT_NE(said.find("(no process could be made to save the record)"), std::string::npos)
        << said;
}

// The record of unfinished areas must be on the disk before an area is
// opened: when it cannot be saved, no area is, and the run says why with its
// own code.
TEST_F(CliEndToEnd, ARecordThatCannotBeSavedOpensNoArea) {
    struct Case {
        const char* name;
        bool fullDisk;
        const char* reason;
    };
    const Case cases[] = {{"a folder in the record's place", false, "cannot replace"},
                          {"a full disk", true, "File too large"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        envChanges = {{"XDG_STATE_HOME", QString::fromStdString(home.path)}};
        std::filesystem::create_directories(home.path + "/zq5310-update/unfinished-areas/x");
        std::filesystem::permissions(home.path + "/zq5310-update",
                                     std::filesystem::perms::owner_all);
        fullDisk = c.fullDisk;
        sim::RadioConfig config;
        config.flash = sim::AllAreas(sim::FlashPreset::kImages);
        config.flash[2] = sim::FlashPreset::kBlank;
        StartRadio(config);
        if (c.fullDisk) std::filesystem::remove_all(home.path + "/zq5310-update/unfinished-areas");
        Relaunch({"--yes"});
        EXPECT_EQ(RunToEnd(), 13) << Output();
        EXPECT_TRUE(radio->Report().areasSelected.empty());
        EXPECT_FALSE(radio->AreaEqualsImages(3));
        // As a user reads it, whatever the width it was wrapped to.
        const std::string said = std::regex_replace(Output(), std::regex("\\s+"), " ");
        EXPECT_NE(said.find("The record of unfinished areas cannot be saved ("), std::string::npos)
            << said;
        EXPECT_EQ(said.find("Please check the connection."), std::string::npos) << said;
        EXPECT_EQ(said.find("[R]etry"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_NE(said.find("so the area was not opened"), std::string::npos) << said;
        if (c.fullDisk) {
            const std::string logSays = "cannot be written (File too large); the update goes on";
            EXPECT_EQ(said.find(logSays), said.rfind(logSays)) << "said once: " << said;
            EXPECT_NE(said.find(logSays), std::string::npos) << said;
        }
        radio.reset();
    }
}

// A bus socket that takes the connection and never answers: the update goes
// on, says once that the computer may sleep, and Ctrl+C and SIGTERM still work.
// Two radios named by --port, each known by its ports-folder name: B's
// completion of area 3 must not erase A's half-written area 3, which A's
// next run writes again until every area is equal.
TEST_F(CliEndToEnd, APortRunsEntryIsNotErasedByAnotherRadio) {
    sim::RadioConfig config = FailingHalfWayThroughArea3();
    StartRadio(config);
    Launch({"--yes", "--port", QString::number(kRadioPort)});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();

    sim::RadioConfig other;
    other.portsFolder = ports.path;
    other.port = kRadioPort + 1;
    other.deviceText = "ZQ-5310 VR000002 A";
    other.flash = sim::AllAreas(sim::FlashPreset::kImages);
    other.versionTexts[2] = "1.20-E01";
    sim::VirtualRadio radioB(other);
    ASSERT_TRUE(radioB.Start()) << radioB.LastError();
    Relaunch({"--yes", "--port", QString::number(kRadioPort + 1)});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(radioB.Report().areasWritten, std::vector<int>{3});

    radio->SetFaults({});
    ASSERT_TRUE(WaitForRadioOnline());
    Relaunch({"--yes", "--port", QString::number(kRadioPort)});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(output.find("This update is not needed."), std::string::npos) << output;
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    EXPECT_EQ(radio->Report().areasWritten, std::vector<int>{3});
}

// The record written by a shell with XDG_STATE_HOME is found by a window
// started from the menu, which has none: one user, one memory.
TEST_F(CliEndToEnd, ARunWithoutXdgStateHomeFindsTheShellsRecord) {
    sim::RadioConfig config = FailingHalfWayThroughArea3();
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();

    radio->SetFaults({});
    ASSERT_TRUE(WaitForRadioOnline());
    envChanges = {{"XDG_STATE_HOME", QString()}};
    Relaunch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(output.find("This update is not needed."), std::string::npos) << output;
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    EXPECT_EQ(radio->Report().areasWritten, std::vector<int>{3});
}

// A FIFO where the record's lock goes would hold open() until a writer
// came: the run must end with 13 at once, the radio never selected.
TEST_F(CliEndToEnd, AFifoAsTheRecordsLockEndsTheRunWithNoAreaOpened) {
    const std::string folder = state.path + "/zq5310-update";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ASSERT_EQ(mkfifo((folder + "/.unfinished-areas.lock").c_str(), 0600), 0);
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[2] = "1.20-E01";
    StartRadio(config);
    Launch({"--yes"});
    EXPECT_EQ(RunToEnd(), 13) << Output();
    std::string oneLine = output;  // the reason is wrapped to the terminal's width
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    EXPECT_NE(oneLine.find("not a regular file"), std::string::npos) << output;
    EXPECT_TRUE(radio->Report().areasSelected.empty());
    std::printf("FIFO lock: the run ended after %lld ms\n",
                static_cast<long long>(clock.elapsed()));
}

TEST_F(CliEndToEnd, AFrozenSystemBusHoldsNothingUp) {
    const std::string socketPath = runtime.path + "/frozen-bus";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    envChanges = {{"DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString("unix:path=" + socketPath)}};

    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[1] = sim::FlashPreset::kBlank;
    config.flash[2] = sim::FlashPreset::kBlank;
    StartRadio(config);
    Launch({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_TRUE(radio->AreaEqualsImages(2));
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    const std::string said = Output();
    const std::string sleepNote = "The computer may sleep during the update";
    EXPECT_NE(said.find(sleepNote), std::string::npos) << said;
    EXPECT_EQ(said.find(sleepNote), said.rfind(sleepNote)) << said;
    radio.reset();

    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.flash[2] = sim::FlashPreset::kBlank;
    StartRadio(config);
    Relaunch({"--yes"});
    ASSERT_TRUE(WaitForOutput("SUB CPU  ")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(WaitForOutput("Stop the update anyway?")) << output;
    process.write("\n");  // go on
    ASSERT_TRUE(WaitForOutput("The update goes on.")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_EQ(WaitForEnd(), kExitInterrupted) << Output();
    EXPECT_NE(output.find("Terminated at the end of the area."), std::string::npos) << output;
    EXPECT_TRUE(radio->AreaEqualsImages(3));
    close(listener);
}

// Logs that an older program named by the local time of a zone far ahead sort
// after a run's log in a zone behind: the run must keep its own log, and the
// user's own files there are not the program's to prune.
TEST_F(CliEndToEnd, ALogInAZoneBehindIsNotPrunedAtOnce) {
    const std::filesystem::path logs = state.path + "/zq5310-update/logs";
    std::filesystem::create_directories(logs);
    for (const auto& folder : {logs.parent_path(), logs})
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    const std::time_t ahead = std::time(nullptr) + 14 * 3600;
    std::tm parts{};
    gmtime_r(&ahead, &parts);
    char stamp[24];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &parts);
    for (int i = 10; i < 20; ++i)
        std::ofstream(logs / (std::string(stamp) + std::to_string(i) + ".log")) << "older\n";
    std::ofstream(logs / "my notes.log") << "mine\n";
    envChanges = {{"TZ", "BEHIND+12"}};
    Launch({"--yes", "--port", "9"});  // no radio there: a failed run shows its log's path
    EXPECT_NE(RunToEnd(), kExitDone) << Output();
    const std::string said = Output();
    std::smatch found;
    ASSERT_TRUE(std::regex_search(said, found, std::regex("Session log: (\\S+)"))) << said;
    EXPECT_TRUE(std::filesystem::exists(found[1].str())) << found[1].str();
    EXPECT_TRUE(std::filesystem::exists(logs / "my notes.log"));
    EXPECT_FALSE(std::filesystem::exists(logs / (std::string(stamp) + "10.log")));
    EXPECT_TRUE(std::filesystem::exists(logs / (std::string(stamp) + "11.log")));
}

}  // namespace
