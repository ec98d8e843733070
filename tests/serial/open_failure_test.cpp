// Why a port cannot be opened, found on real pseudo-terminals: held by another
// process, closed to the user by its mode, and gone.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>

#include "link/cmcComm.h"
#include "platform/FileHolders.h"
#include "platform/OpenDiagnosis.h"
#include "platform/SerialDevice.h"
#include "tests/serial/PtyPort.h"

namespace {

using platform::OpenFailure;
using platform::OpenFailureKind;
using zqtest::PtyPort;

constexpr int kCom = 3;
constexpr const char* kDefault = "9600,N,8,1";
constexpr uid_t kNobody = 65534;

// Another program of the user's, such as a terminal left open on the port:
// a child process that opens and locks the device and waits to be killed.
class PortHolder {
  public:
    explicit PortHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            prctl(PR_SET_NAME, "porthog");
            const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char ok = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = 0;
        holding = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~PortHolder() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    pid_t pid = -1;
    bool holding = false;
};

TEST(OpenFailure, InUseNamesTheProcessThatHoldsTheDevice) {
    PtyPort pty(kCom);
    PortHolder holder(pty.SlavePath());
    ASSERT_TRUE(holder.holding);
    // Through the link, as the sequence sees it: the COM name is a link to
    // the device, and the holder opened the device itself.
    cmcComm comm;
    EXPECT_FALSE(comm.Open(kCom, kDefault));
    const OpenFailure& failure = comm.LastOpenFailure();
    EXPECT_EQ(failure.kind, OpenFailureKind::kInUse);
    EXPECT_EQ(failure.path, pty.PathOf(kCom));
    // A failed open, tried again every 50 ms, walks no process: naming the
    // holder is asked for once, apart.
    EXPECT_EQ(failure.holderPid, 0);
    const OpenFailure named = platform::NameHolder(failure);
    EXPECT_EQ(named.holderPid, holder.pid);
    // The holder is named by its executable, this test's own, not by the
    // short name it gave itself; the doctor's walk names it the same way.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    EXPECT_EQ(named.holderName, exe);
    const platform::HolderSearch search = platform::FindHolders(pty.SlavePath());
    ASSERT_EQ(search.holders.size(), 1u);
    EXPECT_EQ(search.holders.front().pid, holder.pid);
    EXPECT_EQ(search.holders.front().name, exe);
}

TEST(OpenFailure, GoneWhenTheDeviceDisappeared) {
    PtyPort pty(kCom);
    pty.Hangup();  // the pseudo-terminal's node goes, as an unplugged adapter's does
    cmcComm comm;
    EXPECT_FALSE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.LastOpenFailure().kind, OpenFailureKind::kGone);
    EXPECT_EQ(comm.LastOpenFailure().path, pty.PathOf(kCom));
}

TEST(OpenFailure, AGoodOpenClearsTheLastReason) {
    PtyPort pty(kCom);
    cmcComm comm;
    {
        PortHolder holder(pty.SlavePath());
        ASSERT_TRUE(holder.holding);
        ASSERT_FALSE(comm.Open(kCom, kDefault));
    }
    EXPECT_TRUE(comm.Open(kCom, kDefault));
    EXPECT_EQ(comm.LastOpenFailure().kind, OpenFailureKind::kNone);
    comm.Close();
    // A bad settings text is a reason of its own, not the device's.
    EXPECT_FALSE(comm.Open(kCom, "9600,N"));
    EXPECT_EQ(comm.LastOpenFailure().kind, OpenFailureKind::kOther);
    EXPECT_NE(comm.LastOpenFailure().detail.find("four fields"), std::string::npos);
}

// Opens `path` as an unprivileged user (root opens any device, so a test run
// as root drops to nobody in a child) and returns the reason, one field a line.
std::string ReasonAsUnprivilegedUser(const std::string& path) {
    if (geteuid() != 0) {
        platform::SerialDevice device;
        if (device.Open(path)) return "opened";
        const OpenFailure& f = device.LastOpenFailure();
        return std::to_string(static_cast<int>(f.kind)) + "\n" + f.owner + "\n" + f.group + "\n" +
               (f.groupMayOpen ? "1" : "0");
    }
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const std::string reason = ReasonAsUnprivilegedUser(path);
        if (write(out[1], reason.data(), reason.size()) < 0) _exit(3);
        _exit(0);
    }
    close(out[1]);
    std::string reason;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;)
        reason.append(chunk, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return reason;
}

TEST(OpenFailure, PermissionDeniedTellsOwnerAndGroup) {
    struct Case {
        mode_t mode;
        bool groupMayOpen;
    };
    for (const Case c : {Case{0000, false}, Case{0660, true}}) {
        SCOPED_TRACE(c.mode);
        PtyPort pty(kCom);
        struct stat info {};
        ASSERT_EQ(stat(pty.SlavePath().c_str(), &info), 0);
        // Without root the test's user owns the device: only mode 000 keeps it out.
        if (geteuid() != 0 && c.mode != 0) continue;
        ASSERT_EQ(chmod(pty.SlavePath().c_str(), c.mode), 0);
        // The device itself: the ports folder is private to the test's user.
        std::istringstream reason(ReasonAsUnprivilegedUser(pty.SlavePath()));
        std::string kind, owner, group, groupMayOpen;
        std::getline(reason, kind);
        std::getline(reason, owner);
        std::getline(reason, group);
        std::getline(reason, groupMayOpen);
        EXPECT_EQ(kind, std::to_string(static_cast<int>(OpenFailureKind::kPermissionDenied)));
        EXPECT_EQ(owner, getpwuid(info.st_uid)->pw_name);
        EXPECT_EQ(group, getgrgid(info.st_gid)->gr_name);
        EXPECT_EQ(groupMayOpen, c.groupMayOpen ? "1" : "0");
    }
}

// Root's processes keep their descriptors from an ordinary user: the walk
// says it could not see them all instead of reporting nobody.
TEST(OpenFailure, AnOrdinaryUserIsToldWhatTheWalkCouldNotSee) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a process of another user: runs as root";
    PtyPort pty(kCom);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const platform::HolderSearch search = platform::FindHolders(pty.SlavePath());
        const char seen[2] = {
            search.someHidden ? '1' : '0',
            platform::SightOfProcesses() == platform::ProcessSight::kAll ? 'a' : 'o'};
        if (write(out[1], seen, 2) != 2) _exit(3);
        _exit(0);
    }
    close(out[1]);
    char seen[2] = {};
    EXPECT_EQ(read(out[0], seen, 2), 2);
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(seen[0], '1') << "the walk claimed to see every process";
    EXPECT_EQ(seen[1], 'o');
    // Root sees them all.
    EXPECT_FALSE(platform::FindHolders(pty.SlavePath()).someHidden);
    EXPECT_EQ(platform::SightOfProcesses(), platform::ProcessSight::kAll);
}

// With hidepid, ModemManager missing from /proc proves nothing.
TEST(OpenFailure, ProcMountOptionsThatHideOtherUsersProcesses) {
    const std::pair<const char*, bool> cases[] = {
        {"rw,nosuid,nodev,noexec,relatime", false},
        {"rw,nosuid,hidepid=2", true},
        {"rw,hidepid=invisible,subset=pid", true},
        {"hidepid=noaccess", true},
        {"rw,hidepid=1", false},
        {"rw,hidepid=0", false},
        {"rw,hidepid=off", false},
        {"rw,nohidepid=2", false},
    };
    for (const auto& [options, hides] : cases)
        EXPECT_EQ(platform::OptionsHideProcesses(options), hides) << options;
}

}  // namespace
