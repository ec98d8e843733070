// zq5310-update-cli with several virtual radios in one ports folder: --all,
// --serial and --check, as a process, each radio on its own pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "flow/ResultTable.h"
#include "sequence/WriteTimeEstimate.h"
#include "sim/VirtualRadio.h"
#include "tests/support/ChildEnvironment.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/OnlySessionLog.h"

namespace {

// The plan's time for the areas named by their digits, as --check's column
// ("3:25") or as seconds.
int PlanSeconds(const std::string& areas) {
    WriteTimeEstimate estimate(BuiltInImageRecord);
    int64_t ms = 0;
    for (char digit : areas) ms += estimate.AreaMs(digit - '0');
    return static_cast<int>((ms + 999) / 1000);
}
std::string Clock(const std::string& areas) {
    const int seconds = PlanSeconds(areas);
    char text[16];
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
    return text;
}

// Launch hands this to the program through ZQ5310_CLI_CLOCK_SCALE.
constexpr int kClockScale = 2;
// Four minutes, counted anew by each WaitForOutput and by RunToEnd, so a test with several waits
// can take longer than this in all.
constexpr int kRunLimitMs = 240000;
constexpr int kFinalByteWaitMs = 10000;

// Exit codes as a calling script sees them. They must match the program's own values; 130 is the
// shell's 128 plus 2, the number of SIGINT.
constexpr int kExitDone = 0;
constexpr int kExitWouldWrite = 1;
constexpr int kExitNoRadio = 4;
constexpr int kExitSeveralRadios = 5;
constexpr int kExitUpdateFailed = 10;
constexpr int kExitInterrupted = 130;

class TempFolder {
  public:
    TempFolder() {
        // A writable array and not a string literal, because mkdtemp replaces the X characters in
        // place with the name it has chosen.
        char pattern[] = "/tmp/zq-cli-multi-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempFolder() {
        // With an error code, remove_all reports a failure there and does not throw, which a
        // destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// A radio's serial number, its port and the port it comes back on after a restart.
struct Shelf {
    const char* serial;
    int port;
    int restartPort;
};
// No port number appears twice, neither among the first ports nor among the restart ports, so a
// radio that comes back never lands on the port of another.
const Shelf kShelf[] = {{"00000001", 4, 14}, {"00000002", 5, 15}, {"00000003", 6, 16}};

// Gives a flash in which the listed areas are blank and the rest hold the images. Areas count from
// 1 and the array from 0, so Flash({1, 3}) blanks elements 0 and 2, and Flash({}) blanks nothing.
// The index is not checked: pass only 1 to kAreaCount.
std::array<sim::FlashPreset, sim::kAreaCount> Flash(std::initializer_list<int> blankAreas) {
    auto flash = sim::AllAreas(sim::FlashPreset::kImages);
    for (int area : blankAreas) flash[static_cast<size_t>(area - 1)] = sim::FlashPreset::kBlank;
    return flash;
}

class MultiRadioEndToEnd : public ::testing::Test {
  protected:
    // Takes the config by value and overwrites its port and identity fields, so tests can reuse
    // one config for several radios and need to set only flash, versions and faults. The radios
    // are held by pointer, so a returned reference stays valid when the vector grows. A failed
    // start is recorded but does not end the test.
    sim::VirtualRadio& AddRadio(const Shelf& place, sim::RadioConfig config) {
        config.portsFolder = ports.path;
        config.port = place.port;
        config.restartPort = place.restartPort;
        config.restartDownMs = 300;
        config.deviceText = sim::DeviceTextForSerial(place.serial);
        radios.push_back(std::make_unique<sim::VirtualRadio>(config));
        EXPECT_TRUE(radios.back()->Start()) << radios.back()->LastError();
        return *radios.back();
    }

    void Launch(const QStringList& args) {
        zqtest::ChildEnvironment env;
        env.Set("ZQ5310_PORTS", ports.path)
            .Set("XDG_RUNTIME_DIR", runtime.path)
            .Set("XDG_STATE_HOME", runtime.path + "/state")
            // The record is also kept under HOME.
            .Set("HOME", runtime.path + "/home")
            .Set("ZQ5310_CLI_CLOCK_SCALE", std::to_string(kClockScale));
        if (!systemBus.isEmpty()) env.Set("DBUS_SYSTEM_BUS_ADDRESS", systemBus.toStdString());
        process.setProcessEnvironment(env.ForQProcess());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ZQ_CLI_EXECUTABLE, args);
        EXPECT_TRUE(process.waitForStarted(5000));
        output.clear();
    }

    // Closes the program's input, so a question nobody answers meets end of file and not an
    // endless wait. Qt closes the channel only after pending data has been written, so an answer
    // written just before still arrives. A crash gives -1, which equals none of the exit codes
    // above.
    int RunToEnd() {
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(kRunLimitMs));
        output += process.readAll().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int Run(const QStringList& args) {
        Launch(args);
        return RunToEnd();
    }

    // `text` in the output from `from` on.
    bool WaitForOutput(const std::string& text, size_t from = 0) {
        QElapsedTimer waited;
        waited.start();
        while (output.find(text, from) == std::string::npos) {
            if (waited.elapsed() > kRunLimitMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            output += process.readAll().toStdString();
        }
        return true;
    }

    // The row of the closing table for a serial number.
    std::string TableRow(const std::string& serial) const {
        // COM must follow the serial number directly, which keeps out progress lines such as
        // "00000002    MAIN CPU" and headings such as "00000002 on COM5:". The dot does not match
        // a line break, so the match stays within one row. Without a row the result is empty, and
        // tests use that to show a radio was left out.
        const std::regex row("\n(" + serial + " +COM[0-9]+ .*)\n");
        std::smatch match;
        return std::regex_search(output, match, row) ? match[1].str() : "";
    }

    // The one session log the run wrote, and its path.
    std::string Log(std::string* path = nullptr) const {
        // The folder lies below the XDG_STATE_HOME that Launch sets, so the two paths must change
        // together.
        return zqtest::OnlySessionLog(runtime.path + "/state/zq5310-update/logs", path);
    }

    // Other text may stand between the events, so this proves order but not that nothing else
    // happened. Each search starts where the last match began, not after it, so an event listed
    // twice in a row is satisfied by a single occurrence. A missing event ends only this function;
    // the calling test goes on.
    static void ExpectInOrder(const std::string& log, const std::vector<std::string>& events) {
        std::size_t at = 0;
        for (const std::string& event : events) {
            const std::size_t found = log.find(event, at);
            ASSERT_NE(found, std::string::npos)
                << event << " after " << at << " in\n"
                << (log.size() < 100000 ? log : "(a log too long to show)");
            at = found;
        }
    }

    // Asks for a fresh report every 10 ms, because the radio can take in the byte after the
    // program has already exited. Gives false after kFinalByteWaitMs.
    static bool WaitForFinalByte(const sim::VirtualRadio& radio) {
        QElapsedTimer waited;
        waited.start();
        while (!radio.Report().finalByteSeen) {
            if (waited.elapsed() > kFinalByteWaitMs) return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Compares contents only: an area that held the image from the start passes too. Tests that
    // care which areas were really written also look at areasWritten.
    void ExpectAllWritten(const sim::VirtualRadio& radio) {
        for (int area = 1; area <= sim::kAreaCount; ++area)
            EXPECT_TRUE(radio.AreaEqualsImages(area)) << "area " << area;
        EXPECT_TRUE(WaitForFinalByte(radio));
        const sim::RadioReport report = radio.Report();
        // The message is built only when the check fails, so front() is never called on an empty
        // list.
        EXPECT_TRUE(report.violations.empty()) << report.violations.front();
    }

    // The order of these members matters. They are destroyed from the last to the first: the
    // process is killed and waited for, then the radios go, and only then are the folders they
    // used removed.
    TempFolder ports;
    TempFolder runtime;
    std::vector<std::unique_ptr<sim::VirtualRadio>> radios;
    QString systemBus;  // the fake logind's bus, when a test gives one
    QProcess process;
    std::string output;
};

TEST_F(MultiRadioEndToEnd, AllUpdatesEveryRadioAndFollowsEachAcrossItsRestarts) {
    sim::RadioConfig blank;  // every area blank: two restarts
    sim::RadioConfig mainAndSub;
    mainAndSub.flash = Flash({1, 3});
    sim::RadioConfig dsps;
    dsps.flash = Flash({4, 5});
    sim::VirtualRadio& a = AddRadio(kShelf[0], blank);
    sim::VirtualRadio& b = AddRadio(kShelf[1], mainAndSub);
    sim::VirtualRadio& c = AddRadio(kShelf[2], dsps);
    const zqtest::FakeLogind logind;
    ASSERT_TRUE(logind.ready) << "dbus-daemon or python3-dbusmock missing";
    systemBus = logind.address;

    Launch({"--all", "--yes"});
    // One lock for all radios, kept while the first radio still writes
    // after the second is done.
    ASSERT_TRUE(WaitForOutput("00000002    MAIN CPU")) << output;
    const std::vector<zqtest::Inhibitor> held = logind.Inhibitors();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].who, "ZQ-5310 firmware update");
    ASSERT_TRUE(WaitForOutput("00000002    completed")) << output;
    EXPECT_FALSE(a.AreaEqualsImages(5)) << "the first radio is still being written";
    EXPECT_EQ(logind.Inhibitors().size(), 1u);
    ASSERT_EQ(RunToEnd(), kExitDone) << output;
    EXPECT_TRUE(logind.WaitForCount(0));
    EXPECT_EQ(logind.InhibitCalls(), 1)
        << "taken once, from the first select to the last area's end";
    for (const sim::VirtualRadio* radio : {&a, &b, &c}) ExpectAllWritten(*radio);
    EXPECT_EQ(a.Report().areasWritten, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(b.Report().areasWritten, (std::vector<int>{1, 3}));
    EXPECT_EQ(c.Report().areasWritten, (std::vector<int>{4, 5}));
    // Each came back on its other port and was written there.
    EXPECT_EQ(a.Report().restarts, 2);
    EXPECT_EQ(a.Port(), kShelf[0].port);
    EXPECT_EQ(b.Report().restarts, 1);
    EXPECT_EQ(b.Port(), kShelf[1].restartPort);
    EXPECT_EQ(c.Report().restarts, 1);
    EXPECT_EQ(c.Port(), kShelf[2].restartPort);

    EXPECT_NE(output.find("Update 3 radios? It will take approx. " +
                          flow::MinutesPhrase(PlanSeconds("12345")) + "."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("00000002    MAIN CPU       100%"), std::string::npos) << output;
    EXPECT_NE(output.find("00000003    IF DSP         100%"), std::string::npos) << output;
    EXPECT_NE(TableRow("00000001").find("1 2 3 4 5"), std::string::npos) << output;
    EXPECT_NE(TableRow("00000002").find("1 3 "), std::string::npos) << output;
    EXPECT_NE(TableRow("00000003").find("completed"), std::string::npos) << output;

    // One log for the run; each radio's lines name it by its device text.
    EXPECT_EQ(output.find("Session log:"), std::string::npos) << "the path only after a failure";
    const std::string log = Log();
    std::istringstream lines(log);
    std::string line;
    const std::regex stamped(R"( *\d+ ms .+)");
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    ExpectInOrder(log, {" ms program zq5310-update-cli ",
                        " ms port search: 3 radios: \"ZQ-5310 00000001 A\" on COM4, "});
    const std::vector<std::pair<std::string, std::vector<int>>> written = {
        {"ZQ-5310 00000001 A: ", {1, 2, 3, 4, 5}},
        {"ZQ-5310 00000002 A: ", {1, 3}},
        {"ZQ-5310 00000003 A: ", {4, 5}}};
    for (const auto& [name, areas] : written) {
        SCOPED_TRACE(name);
        std::vector<std::string> events = {name + "identification block: ", name + "plan: update"};
        for (int area : areas) {
            events.push_back(name + "area " + std::to_string(area) + " begins\n");
            events.push_back(name + "area " + std::to_string(area) + " ends: ");
        }
        events.push_back(name + "outcome: completed, exit 0 (last result ");
        ExpectInOrder(log, events);
    }
    EXPECT_EQ(log.find("00000002 A: area 2 begins"), std::string::npos) << log;
    ExpectInOrder(log, {"00000001 A: outcome: ", " ms outcome: exit 0: the update completed"});
    EXPECT_EQ(log.find(" > "), std::string::npos) << "no byte trace without --trace";
}

// All three radios need only area 3 and differ only in the fault, so a different result for the
// second can come from nothing else.
TEST_F(MultiRadioEndToEnd, AFaultyRadioFailsAloneAndTheTableSaysWhich) {
    sim::RadioConfig sub;
    sub.flash = Flash({3});
    sim::RadioConfig faulty = sub;
    // The radio disappears in the middle of area 3, after 20 frames, when part of the area has
    // already been sent.
    faulty.faults.vanishArea = 3;
    faulty.faults.vanishAfterFrame = 20;
    sim::VirtualRadio& a = AddRadio(kShelf[0], sub);
    sim::VirtualRadio& b = AddRadio(kShelf[1], faulty);
    sim::VirtualRadio& c = AddRadio(kShelf[2], sub);

    // One failed radio decides the exit code of the whole run, even though the other two complete.
    ASSERT_EQ(Run({"--all", "--yes", "--trace"}), kExitUpdateFailed) << output;
    EXPECT_TRUE(a.AreaEqualsImages(3));
    EXPECT_FALSE(b.AreaEqualsImages(3));
    EXPECT_TRUE(c.AreaEqualsImages(3));
    EXPECT_NE(output.find("00000002 on COM5:"), std::string::npos) << output;
    EXPECT_NE(TableRow("00000002").find("the firmware update failed (SUB CPU)"), std::string::npos)
        << output;
    EXPECT_NE(TableRow("00000001").find("completed"), std::string::npos) << output;
    EXPECT_NE(TableRow("00000003").find("completed"), std::string::npos) << output;

    // The failed run's log says which radio failed where, each radio's bytes
    // traced apart, and its path is printed for support.
    std::string path;
    const std::string log = Log(&path);
    // Log must run first, since it fills in the path that is searched for here.
    EXPECT_NE(output.find("Session log: " + path), std::string::npos) << output;
    ExpectInOrder(
        log, {"ZQ-5310 00000002 A: area 3 begins\n",
              "ZQ-5310 00000002 A: area 3 ends: ", "ZQ-5310 00000002 A: result ",
              "ZQ-5310 00000002 A: outcome: ", " ms outcome: exit 10: the firmware update failed"});
    const std::pair<const char*, const char*> outcomes[] = {
        {"ZQ-5310 00000001 A: ", "completed, exit 0"},
        {"ZQ-5310 00000002 A: ", "the firmware update failed (SUB CPU), exit 10"},
        {"ZQ-5310 00000003 A: ", "completed, exit 0"}};
    for (const auto& [name, outcome] : outcomes) {
        SCOPED_TRACE(name);
        // Starting with " ms " ties the match to the head of a log entry, so a radio's name quoted
        // inside another message, such as the port search, does not count.
        const std::string radio = std::string(" ms ") + name;
        EXPECT_NE(log.find(radio + "> 05"), std::string::npos);
        EXPECT_NE(log.find(radio + "< 05"), std::string::npos);
        EXPECT_NE(log.find(radio + "outcome: " + outcome), std::string::npos);
    }
}

TEST_F(MultiRadioEndToEnd, SerialPicksOneOfTwo) {
    sim::RadioConfig sub;
    sub.flash = Flash({3});
    sim::VirtualRadio& a = AddRadio(kShelf[0], sub);
    sim::VirtualRadio& b = AddRadio(kShelf[1], sub);

    ASSERT_EQ(Run({"--serial", kShelf[1].serial, "--yes"}), kExitDone) << output;
    EXPECT_TRUE(a.Report().areasSelected.empty());
    // A poll count of zero is stronger than no selected areas: it shows that the program did not
    // talk to this radio at all.
    EXPECT_EQ(a.Report().polls, 0) << "the other radio is never even asked";
    EXPECT_TRUE(b.AreaEqualsImages(3));
    EXPECT_EQ(TableRow("00000001"), "");

    // Without a choice, two radios are one too many: the user is told which to pick from.
    ASSERT_EQ(Run({"--check"}), kExitSeveralRadios) << output;
    // Runs of blanks and line breaks become one blank, so the message is found wherever it was
    // wrapped. The search stops at COM without a number, so it does not matter which port the
    // second radio uses after the first run.
    const std::string read = std::regex_replace(output, std::regex("\\s+"), " ");
    EXPECT_NE(read.find("Connected: 00000001 on COM"), std::string::npos) << output;
    EXPECT_NE(read.find(", 00000002 on COM"), std::string::npos) << output;
    // A serial number that is not there.
    ASSERT_EQ(Run({"--serial", "00000009", "--yes"}), kExitNoRadio) << output;
    EXPECT_NE(output.find("No radio with the serial number 00000009 was found."), std::string::npos)
        << output;
}

TEST_F(MultiRadioEndToEnd, CheckShowsWhatAnUpdateWouldDoAndWritesNothing) {
    sim::RadioConfig older;
    older.flash = sim::AllAreas(sim::FlashPreset::kImages);
    older.versionTexts[0] = "1.20-E01";
    older.versionTexts[3] = "01200001";
    sim::RadioConfig equal;
    equal.flash = sim::AllAreas(sim::FlashPreset::kImages);
    sim::RadioConfig newer;
    newer.flash = sim::AllAreas(sim::FlashPreset::kImages);
    newer.versionTexts[1] = "1.40-001";
    std::vector<sim::VirtualRadio*> shelf = {
        &AddRadio(kShelf[0], older), &AddRadio(kShelf[1], equal), &AddRadio(kShelf[2], newer)};
    std::vector<std::array<uint8_t, 36>> before;
    for (const auto* radio : shelf) before.push_back(radio->IdentBlock());

    ASSERT_EQ(Run({"--check", "--all"}), kExitWouldWrite) << output;
    // It asks nothing, so it asks for no agreement either.
    EXPECT_EQ(output.find("Do you agree"), std::string::npos) << output;
    const std::vector<std::string> expected = {
        "ZQ-5310 00000001 A on COM4:\n"
        "  area            radio       program     update      time\n"
        "  MAIN CPU        1.20-E01    1.30-E01    write       " +
            Clock("1") +
            "\n"
            "  CONTROLLER CPU  1.30-001    1.30-001    nothing\n"
            "  SUB CPU         1.30-E01    1.30-E01    nothing\n"
            "  DV DSP          1.20-0001   1.30-0001   write       " +
            Clock("4") +
            "\n"
            "  IF DSP          0130        0130        nothing\n"
            "  An update would take approx. " +
            flow::MinutesPhrase(PlanSeconds("14")) + ".\n",
        "ZQ-5310 00000002 A on COM5:\n",
        "  The radio is up to date: an update would write nothing.\n",
        "ZQ-5310 00000003 A on COM6:\n",
        "  CONTROLLER CPU  1.40-001    1.30-001    downgrade   " + Clock("2") + "\n",
    };
    for (const std::string& text : expected)
        EXPECT_NE(output.find(text), std::string::npos) << text;
    for (size_t i = 0; i < shelf.size(); ++i) {
        SCOPED_TRACE(i);
        // The last byte may still be on its way when the program has ended.
        EXPECT_TRUE(WaitForFinalByte(*shelf[i])) << "each radio is told the session is over";
        const sim::RadioReport report = shelf[i]->Report();
        EXPECT_TRUE(report.areasSelected.empty());
        EXPECT_EQ(report.writeFrames, 0);
        EXPECT_EQ(shelf[i]->IdentBlock(), before[i]);
    }

    // Only the radio that is up to date: nothing to do.
    ASSERT_EQ(Run({"--check", "--serial", "00000002"}), kExitDone) << output;
}

// One question stops every radio being written, not one question per radio.
TEST_F(MultiRadioEndToEnd, CtrlCAsksOnceForAllRadios) {
    sim::RadioConfig controller;
    controller.flash = Flash({2});
    sim::VirtualRadio& a = AddRadio(kShelf[0], controller);
    sim::VirtualRadio& b = AddRadio(kShelf[1], controller);
    Launch({"--all", "--yes"});
    ASSERT_TRUE(WaitForOutput("00000002    CONTROLLER CPU")) << output;
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(WaitForOutput("Stop the update of every radio?")) << output;
    process.write("y\n");  // not the word the prompt asks for: the writing goes on
    ASSERT_TRUE(WaitForOutput("The update goes on.")) << output;
    const size_t firstAsked = output.find("Stop the update of every radio?");
    ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    ASSERT_TRUE(WaitForOutput("Stop the update of every radio?", firstAsked + 1)) << output;
    process.write("yes\n");
    ASSERT_EQ(RunToEnd(), kExitInterrupted) << output;
    const size_t asked = output.find("Stop the update of every radio?", firstAsked + 1);
    EXPECT_EQ(output.find("Stop the update", asked + 1), std::string::npos) << output;
    EXPECT_FALSE(a.AreaEqualsImages(2));
    EXPECT_FALSE(b.AreaEqualsImages(2));
    EXPECT_NE(TableRow("00000001").find("interrupted"), std::string::npos) << output;
    EXPECT_NE(TableRow("00000002").find("interrupted"), std::string::npos) << output;
}

// A record that cannot be read names every area for every radio until that
// radio has completed them, and one radio's save must not drop another's
// entry: the radio interrupted in an area has all its areas written by the
// next run, whatever its version texts say; the radio that completed is not
// written again.
TEST_F(MultiRadioEndToEnd, AnUnreadableRecordLosesNoRadiosUnfinishedArea) {
    // Has to be the folder the program derives from XDG_STATE_HOME, or it would never see the
    // damaged file.
    const std::string stateFolder = runtime.path + "/state/zq5310-update";
    std::filesystem::create_directories(stateFolder);
    std::filesystem::permissions(stateFolder, std::filesystem::perms::owner_all);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the program starts.
    std::ofstream(stateFolder + "/unfinished-areas") << "damaged\n";
    sim::RadioConfig failing;
    // Every area already holds the image, and the check test shows such a radio as up to date.
    // What is written to it here is therefore due to the record alone.
    failing.flash = Flash({});
    failing.faults.badAnswerArea = 1;
    failing.faults.badAnswerFrame = 100;
    sim::VirtualRadio& a = AddRadio(kShelf[0], failing);
    // An empty config means a radio with all areas blank, so this one needs all five areas
    // whatever the record says.
    sim::VirtualRadio& b = AddRadio(kShelf[1], {});

    ASSERT_EQ(Run({"--all", "--yes"}), kExitUpdateFailed) << output;
    EXPECT_FALSE(a.AreaEqualsImages(1));
    ExpectAllWritten(b);
    std::ifstream record(stateFolder + "/unfinished-areas");
    std::stringstream text;
    text << record.rdbuf();
    // The device text is stored with its blanks as %20, so this is the entry of "ZQ-5310 00000001
    // A". The line breaks on both sides make sure it is a whole line of the record. It must have
    // survived the second radio's completion in the same run.
    EXPECT_NE(text.str().find("\n1 ZQ-5310%2000000001%20A\n"), std::string::npos) << text.str();

    // Takes the fault away, so the second run can get through area 1.
    a.SetFaults({});
    // The radio's list keeps growing from run to run, so its length is noted here and only what
    // follows is compared.
    const int selectsBefore = static_cast<int>(a.Report().areasSelected.size());
    ASSERT_EQ(Run({"--all", "--yes"}), kExitDone) << output;
    ExpectAllWritten(a);
    const std::vector<int> selected = a.Report().areasSelected;
    // All five areas are expected, not just area 1 where the first run failed, because the damaged
    // record had put every area in doubt.
    EXPECT_EQ(std::vector<int>(selected.begin() + selectsBefore, selected.end()),
              (std::vector<int>{1, 2, 3, 4, 5}));
    // The first run wrote five areas to this radio; a second writing would have made the list
    // longer.
    EXPECT_TRUE(b.Report().areasWritten.size() == 5u) << "not written again";
}

}  // namespace
