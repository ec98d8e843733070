// A retry with sudo or pkexec after a run of the desktop user failed in the
// middle of an area: the elevated run must know the user's record, and leave
// it the user's. The desktop user is a second real user, known through NSS
// (nss_wrapper), whose runs are made with that user's ids.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/CliEndToEnd.h"

namespace {

using namespace clie2e;

constexpr int kExitRecordNotSaved = 13;
constexpr uid_t kDesktopUid = 47311;
constexpr gid_t kDesktopGid = 47311;
constexpr char kDesktopName[] = "zqdesk";
constexpr char kRecordUnderHome[] = "/.local/state/zq5310-update/unfinished-areas";
constexpr char kEntryOfA[] = "3 ZQ-5310%20VR000001%20A\n";
constexpr char kEntryOfB[] = "3 ZQ-5310%20VR000002%20A\n";

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How an elevated run learns who called it.
struct ElevationCase {
    const char* label;
    bool sudo;  // else pkexec
};

void PrintTo(const ElevationCase& c, std::ostream* out) {
    *out << c.label;
}

class ElevationEndToEnd : public CliEndToEnd, public ::testing::WithParamInterface<ElevationCase> {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "a run as a second user needs root (CI runs as root)";
        ASSERT_TRUE(std::filesystem::exists(ZQ_NSS_WRAPPER))
            << ZQ_NSS_WRAPPER << " is missing: ./scripts/install-deps.sh test";
        // The user's folders lie below folders of the test's, which the user
        // must be able to pass through.
        for (const std::string& open : {users.path, ports.path})
            ASSERT_EQ(chmod(open.c_str(), 0755), 0);
        home = users.path + "/home";
        userRuntime = users.path + "/run";
        rootHome = users.path + "/root";
        for (const std::string& folder : {home, userRuntime, rootHome})
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        for (const std::string& folder : {home, userRuntime})
            ASSERT_EQ(chown(folder.c_str(), kDesktopUid, kDesktopGid), 0);
        // A checkout in a folder only root may enter (mktemp -d) is out of the
        // user's reach: the user runs a copy of the program, its search library and
        // folder-call program beside it.
        const std::filesystem::path program(ZQ_CLI_EXECUTABLE);
        userProgram = users.path + "/bin/" + program.filename().string();
        ASSERT_EQ(mkdir((users.path + "/bin").c_str(), 0755), 0);
        for (const std::filesystem::path& file : {program, program.parent_path() / "libUsbFind.so",
                                                  program.parent_path() / "zq5310-folder-call"}) {
            if (!std::filesystem::exists(file)) continue;
            std::filesystem::copy_file(file, users.path + "/bin/" + file.filename().string());
        }
        ASSERT_EQ(chmod(userProgram.c_str(), 0755), 0);
        ASSERT_EQ(chmod((users.path + "/bin/zq5310-folder-call").c_str(), 0755), 0);
        std::ofstream(users.path + "/passwd")
            << "root:x:0:0:root:" << rootHome << ":/bin/sh\n"
            << kDesktopName << ":x:" << kDesktopUid << ':' << kDesktopGid
            << ":Desktop user:" << home << ":/bin/sh\n";
        std::ofstream(users.path + "/group") << "root:x:0:\n"
                                             << kDesktopName << ":x:" << kDesktopGid << ":\n";
    }

    // Applied to every run: the users as NSS knows them, nothing of the
    // test's own session.
    std::vector<std::pair<QString, QString>> Common() const {
        return {{"LD_PRELOAD", ZQ_NSS_WRAPPER},
                {"NSS_WRAPPER_PASSWD", QString::fromStdString(users.path + "/passwd")},
                {"NSS_WRAPPER_GROUP", QString::fromStdString(users.path + "/group")},
                // The sanitizers' runtime wants to be loaded first.
                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                {"XDG_STATE_HOME", QString()},
                {"SUDO_USER", QString()},
                {"SUDO_GID", QString()}};
    }

    // A run as the desktop user, in their session; the radio's pty is theirs.
    void LaunchAsUser(const sim::VirtualRadio& on, const QStringList& args) {
        ASSERT_EQ(chown(on.SlavePath().c_str(), kDesktopUid, kDesktopGid), 0);
        envChanges = Common();
        envChanges.push_back({"HOME", QString::fromStdString(home)});
        envChanges.push_back({"XDG_RUNTIME_DIR", QString::fromStdString(userRuntime)});
        executable = "setpriv";
        Relaunch(QStringList{"--reuid=" + QString::number(kDesktopUid),
                             "--regid=" + QString::number(kDesktopGid), "--clear-groups", "--",
                             QString::fromStdString(userProgram)} +
                 args);
    }

    // The retry as root, in the environment sudo or pkexec gives it.
    void LaunchElevated(const QStringList& args) {
        envChanges = Common();
        envChanges.push_back({"HOME", QString::fromStdString(rootHome)});
        const QString uid = QString::number(kDesktopUid);
        if (GetParam().sudo) {
            envChanges.push_back({"SUDO_UID", uid});
            envChanges.push_back({"SUDO_GID", QString::number(kDesktopGid)});
            envChanges.push_back({"SUDO_USER", kDesktopName});
        } else {
            envChanges.push_back({"PKEXEC_UID", uid});
        }
        executable = ZQ_CLI_EXECUTABLE;
        Relaunch(args);
    }

    // Everything below the user's home that is not theirs, or not private.
    std::vector<std::string> NotTheUsers() const {
        std::vector<std::string> wrong;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
            struct stat st {};
            if (lstat(entry.path().c_str(), &st) != 0) continue;
            const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
            if (st.st_uid != kDesktopUid || st.st_gid != kDesktopGid ||
                (st.st_mode & 07777) != expected) {
                std::ostringstream line;
                line << entry.path().string() << " " << st.st_uid << ":" << st.st_gid << " "
                     << std::oct << (st.st_mode & 07777);
                wrong.push_back(line.str());
            }
        }
        return wrong;
    }

    TempFolder users;
    std::string home;
    std::string userRuntime;
    std::string rootHome;
    std::string userProgram;
};

// Run 1 as the user fails in area 3; the elevated retry writes area 3 again
// and completes; the user's next run, on another radio, still reads and
// rewrites the user's record.
TEST_P(ElevationEndToEnd, TheElevatedRetryWritesTheUsersHalfWrittenArea) {
    sim::RadioConfig config = FailingHalfWayThroughArea3();
    StartRadio(config);
    LaunchAsUser(*radio, {"--yes"});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();
    const std::string record = home + kRecordUnderHome;
    ASSERT_NE(FileText(record).find(kEntryOfA), std::string::npos) << FileText(record);
    ASSERT_FALSE(radio->AreaEqualsImages(3));

    radio->SetFaults({});
    ASSERT_TRUE(WaitForRadioOnline());
    LaunchElevated({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitDone) << Output();
    EXPECT_EQ(output.find("This update is not needed."), std::string::npos) << output;
    for (int area = 1; area <= sim::kAreaCount; ++area)
        EXPECT_TRUE(radio->AreaEqualsImages(area)) << "area " << area;
    EXPECT_EQ(radio->Report().areasSelected, (std::vector<int>{3, 3}));
    EXPECT_EQ(radio->Report().areasWritten, std::vector<int>{3});
    EXPECT_EQ(FileText(record).find(kEntryOfA), std::string::npos) << FileText(record);
    EXPECT_EQ(NotTheUsers(), std::vector<std::string>{});

    sim::RadioConfig other = FailingHalfWayThroughArea3();
    other.portsFolder = ports.path;
    other.port = kRadioPort + 1;
    other.deviceText = "ZQ-5310 VR000002 A";
    sim::VirtualRadio radioB(other);
    ASSERT_TRUE(radioB.Start()) << radioB.LastError();
    LaunchAsUser(radioB, {"--yes", "--port", QString::number(kRadioPort + 1)});
    // 10, not 13: the user could save the entry before area 3 was opened.
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();
    EXPECT_EQ(radioB.Report().areasSelected, std::vector<int>{3});
    EXPECT_NE(FileText(record).find(kEntryOfB), std::string::npos) << FileText(record);
    EXPECT_EQ(NotTheUsers(), std::vector<std::string>{});
}

// With ~/.local a link of the user's to a folder only root may write, the
// elevated run makes nothing behind it and opens no area, saying why; once
// the link is gone, the same run keeps the user's record again, as theirs.
TEST_P(ElevationEndToEnd, ALinkOfTheUsersIsNeverFollowed) {
    const std::string vault = users.path + "/vault";
    ASSERT_EQ(mkdir(vault.c_str(), 0700), 0);
    const std::string local = home + "/.local";
    ASSERT_EQ(symlink(vault.c_str(), local.c_str()), 0);
    ASSERT_EQ(lchown(local.c_str(), kDesktopUid, kDesktopGid), 0);
    StartRadio(FailingHalfWayThroughArea3());
    LaunchElevated({"--yes"});
    EXPECT_EQ(RunToEnd(), kExitRecordNotSaved) << Output();
    EXPECT_NE(QString::fromStdString(output).simplified().indexOf(" is a link"), -1) << output;
    EXPECT_TRUE(std::filesystem::is_empty(vault));
    EXPECT_EQ(radio->Report().areasSelected, std::vector<int>{});

    ASSERT_EQ(unlink(local.c_str()), 0);
    LaunchElevated({"--yes"});
    ASSERT_EQ(RunToEnd(), kExitUpdateFailed) << Output();
    EXPECT_NE(FileText(home + kRecordUnderHome).find(kEntryOfA), std::string::npos);
    EXPECT_EQ(NotTheUsers(), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty(vault));
}

INSTANTIATE_TEST_SUITE_P(Elevations, ElevationEndToEnd,
                         ::testing::Values(ElevationCase{"Sudo", true},
                                           ElevationCase{"Pkexec", false}),
                         [](const ::testing::TestParamInfo<ElevationCase>& row) {
                             return std::string(row.param.label);
                         });

}  // namespace
