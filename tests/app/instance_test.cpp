// The programs as processes: a second start brings the running updater to the
// front (or names it), runs of one user on one host meet at one lock whatever
// their environment, runs on two hosts sharing a home do not, and names that
// another user took neither stop nor fool them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/InstanceCall.h"
#include "flow/clsEnviron.h"
#include "platform/FileHolders.h"
#include "platform/InstanceLock.h"
#include "platform/UserSocket.h"
#include "tests/support/ChildEnvironment.h"

namespace {

constexpr uid_t kNobody = 65534;
// Bounds only: a loaded machine may take long to start a program.
constexpr int kExitLimitMs = 60000;
// A home this long no longer left room for a socket path beside the lock.
constexpr int kLongHome = 120;

// The lock lives in the host's network namespace: each run of this test
// takes one of its own, so that its programs meet neither a real updater nor
// another run of the test. Root may; an ordinary user needs a user namespace
// that maps the user to itself.
void EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) == 0) return;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return;  // shared: runs must not overlap
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
}

// An empty runtimeDir leaves XDG_RUNTIME_DIR unset; with no XDG_STATE_HOME
// the session log goes under the test's home.
QProcessEnvironment Environment(const QString& runtimeDir, const QString& home) {
    zqtest::ChildEnvironment env;
    if (!runtimeDir.isEmpty()) env.Set("XDG_RUNTIME_DIR", runtimeDir.toStdString());
    return env.Set("HOME", home.toStdString()).Set("QT_QPA_PLATFORM", "offscreen").ForQProcess();
}

// Serves this process's events (a call to take) while the program runs; the
// exit code, or none when it still runs after `ms`.
std::optional<int> RunFor(QProcess& program, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The events may have told the end already, and waitForFinished() then
        // says false for good.
        if (program.state() == QProcess::NotRunning || program.waitForFinished(10)) {
            if (program.exitStatus() != QProcess::NormalExit) return 128;
            return program.exitCode();
        }
    }
    return std::nullopt;
}

void Start(QProcess& program, const QString& exe, const QProcessEnvironment& env,
           const QStringList& arguments = {}) {
    program.setProcessEnvironment(env);
    program.start(exe, arguments);
    ASSERT_TRUE(program.waitForStarted());
}

// The terminal program holds the lock from its start and then waits at its
// first question: true once it asks it.
bool ReachesItsQuestion(QProcess& cli) {
    QString said;
    while (said.isEmpty() && cli.state() == QProcess::Running && cli.waitForReadyRead(kExitLimitMs))
        said += QString::fromLocal8Bit(cli.readAllStandardOutput());
    return cli.state() == QProcess::Running && !said.isEmpty();
}

void Stop(QProcess& program) {
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(5000);
}

// Forks a child that runs `act`, as user nobody when asked; its exit code
// is the result. The parent serves its events meanwhile (a call to take).
int InChild(bool asNobody, const std::function<int()>& act) {
    const pid_t child = fork();
    if (child == 0) {
        if (asNobody && setresuid(kNobody, kNobody, kNobody) != 0) _exit(99);
        _exit(act());
    }
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A process of user nobody listening on every one of `socketNames` until
// killed; -1 when it could not take them all.
pid_t PlantAsNobody(const std::vector<std::string>& socketNames) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t planter = fork();
    if (planter == 0) {
        bool planted = setresuid(kNobody, kNobody, kNobody) == 0;
        for (const std::string& name : socketNames)
            planted = planted && platform::ListenOnUserSocket(name) >= 0;
        if (write(ready[1], planted ? "1" : "0", 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char planted = 0;
    const bool told = read(ready[0], &planted, 1) == 1;
    close(ready[0]);
    close(ready[1]);
    if (told && planted == '1') return planter;
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
    return -1;
}

void EndPlanter(pid_t planter) {
    kill(planter, SIGKILL);
    waitpid(planter, nullptr, 0);
}

class SecondStart : public testing::Test {
  protected:
    static void SetUpTestSuite() { EnterPrivateNetwork(); }
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid() && base.isValid());
        chmod(runtime.path().toLocal8Bit().constData(), 0700);
        const int pad = kLongHome - static_cast<int>(base.path().size()) - 1;
        ASSERT_GT(pad, 0);
        home = base.path() + "/" + QString(pad, 'h');
        ASSERT_EQ(home.size(), kLongHome);
        ASSERT_TRUE(QDir().mkpath(home));
    }
    QTemporaryDir runtime;
    QTemporaryDir base;
    QString home;
};

TEST_F(SecondStart, WindowCallsTheRunningUpdaterToTheFrontAndEnds) {
    {
        clsEnviron first(clsEnviron::kLockName);
        ASSERT_EQ(first.IsFirstInstance(), 1);
        InstanceCallServer calls(first.CallNames());
        ASSERT_TRUE(calls.Listening()) << calls.Problem();
        int called = 0;
        QObject::connect(&calls, &InstanceCallServer::Called, [&called] { ++called; });
        QProcess second;
        Start(second, ZQ_UPDATER_EXE, Environment(runtime.path(), home));
        EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(0));
        EXPECT_EQ(called, 1);
    }
    // The lock is free again: a new copy starts and keeps running (its agreement screen waits).
    QProcess next;
    Start(next, ZQ_UPDATER_EXE, Environment(runtime.path(), home));
    EXPECT_EQ(RunFor(next, 1500), std::nullopt);
    Stop(next);
}

TEST_F(SecondStart, TerminalNamesTheProcessThatHoldsTheLock) {
    clsEnviron first(clsEnviron::kLockName);
    ASSERT_EQ(first.IsFirstInstance(), 1);
    QProcess second;
    Start(second, ZQ_CLI_EXE, Environment(runtime.path(), home));
    EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(11));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("(process %1)").arg(getpid()))) << said.toStdString();
}

// Two runs of one user meet at one lock whatever their homes and runtime
// folders say, and the second names the first by its whole name.
TEST_F(SecondStart, RunsOfOneUserMeetWhateverTheirEnvironment) {
    QTemporaryDir otherHome;
    struct Case {
        const char* name;
        bool firstRuntime, secondRuntime, secondOtherHome;
    };
    for (const Case& c : {Case{"runtime folder, then none", true, false, false},
                          Case{"none, then a runtime folder", false, true, false},
                          Case{"another home", true, true, true}}) {
        SCOPED_TRACE(c.name);
        QProcess first;
        Start(first, ZQ_CLI_EXE, Environment(c.firstRuntime ? runtime.path() : QString(), home));
        ASSERT_TRUE(ReachesItsQuestion(first));
        QProcess second;
        Start(second, ZQ_CLI_EXE,
              Environment(c.secondRuntime ? runtime.path() : QString(),
                          c.secondOtherHome ? otherHome.path() : home));
        EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(11));
        // Read as one line, whatever the width the terminal program wrapped it to.
        const QString said = QString::fromLocal8Bit(second.readAllStandardError()).simplified();
        EXPECT_TRUE(said.contains(QString("zq5310-update-cli (process %1)").arg(first.processId())))
            << said.toStdString();
        Stop(first);
    }
}

// As a user's runs on several hosts with one network home meet it: each host
// (its own network and host name here) has its own lock.
TEST_F(SecondStart, TwoHostsSharingAHomeBothProceed) {
    if (geteuid() != 0) GTEST_SKIP() << "making a host takes root";
    QProcess hosts[2];
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString script = QString("hostname zq-host-%1 && exec \"$0\"").arg(i);
        Start(hosts[i], "unshare", Environment(runtime.path(), home),
              {"--uts", "--net", "sh", "-c", script, ZQ_CLI_EXE});
        EXPECT_TRUE(ReachesItsQuestion(hosts[i]))
            << QString::fromLocal8Bit(hosts[i].readAllStandardError()).toStdString();
    }
    for (QProcess& host : hosts) Stop(host);
}

// Anyone on the host may bind any abstract name. A program of user nobody on
// the lock's and the call's names, and on names of their families it might
// guess, neither stops a start nor makes two updaters run; the window is
// still called to the front, and a caller of another user is not served.
TEST_F(SecondStart, AnotherUsersProgramOnEveryNameNeitherStopsNorFools) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const platform::UserSocketNames lock = platform::UserSocketNamesOf(clsEnviron::kLockName);
    const platform::UserSocketNames call =
        platform::UserSocketNamesOf(std::string(clsEnviron::kLockName) + ".call");
    const pid_t planter = PlantAsNobody({lock.primary, lock.alternatePrefix + "0000000000000000",
                                         call.primary, call.alternatePrefix + "0000000000000000"});
    ASSERT_GT(planter, 0);

    QProcess first;
    Start(first, ZQ_CLI_EXE, Environment(runtime.path(), home));
    ASSERT_TRUE(ReachesItsQuestion(first))
        << QString::fromLocal8Bit(first.readAllStandardError()).toStdString();
    QProcess second;
    Start(second, ZQ_CLI_EXE, Environment(runtime.path(), home));
    EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(11));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError()).simplified();
    EXPECT_TRUE(said.contains(QString("zq5310-update-cli (process %1)").arg(first.processId())))
        << said.toStdString();
    Stop(first);

    {
        clsEnviron holder(clsEnviron::kLockName);
        ASSERT_EQ(holder.IsFirstInstance(), 1);
        InstanceCallServer calls(holder.CallNames());
        ASSERT_TRUE(calls.Listening()) << calls.Problem();
        int called = 0;
        QObject::connect(&calls, &InstanceCallServer::Called, [&called] { ++called; });
        QProcess window;
        Start(window, ZQ_UPDATER_EXE, Environment(runtime.path(), home));
        EXPECT_EQ(RunFor(window, kExitLimitMs), std::optional<int>(0));
        EXPECT_EQ(called, 1);

        const platform::SocketSurvey own = platform::OwnListeners(holder.CallNames());
        ASSERT_EQ(own.sockets.size(), 1U);
        const std::string served = own.sockets.front().name;
        EXPECT_NE(served, call.primary);
        // Whatever a caller of another user sends, it is hung up on unanswered.
        const auto callAsNobody = [&] {
            const int fd = platform::ConnectToUserSocket(served);
            if (fd < 0) return 2;
            pollfd watch{fd, POLLIN, 0};
            char answer = 0;
            const ssize_t got = poll(&watch, 1, kExitLimitMs) == 1 ? recv(fd, &answer, 1, 0) : -1;
            close(fd);
            return got == 0 ? 0 : 1;
        };
        EXPECT_EQ(InChild(true, callAsNobody), 0);
        EXPECT_EQ(called, 1);
        const auto callIt = [&] {
            return CallRunningUpdater(holder.CallNames(), kExitLimitMs) ? 1 : 0;
        };
        EXPECT_EQ(InChild(false, callIt), 1) << "this user's call is taken";
        EXPECT_EQ(called, 2);
    }
    EndPlanter(planter);
}

// The lock itself, in this process: its name in the kernel, one holder at a
// time, names kept apart by their scope, and long names cut to fit. Names
// carry this process's id, so that nothing else on the host meets them.
class TheLock : public testing::Test {
  protected:
    static void SetUpTestSuite() { EnterPrivateNetwork(); }
    const std::string name = "lock-test-" + std::to_string(getpid());
    const std::string prefix = "zq5310-update/" + std::to_string(geteuid()) + "/";
};

std::string ReadWhole(const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

TEST_F(TheLock, IsTheUsersAbstractNameWithOneHolderAtATime) {
    {
        const platform::InstanceLock first(name);
        ASSERT_TRUE(first.Held());
        EXPECT_EQ(first.Failure().kind, platform::LockFailureKind::kNone);
        EXPECT_EQ(first.Name(), prefix + name);
        EXPECT_EQ(first.Failure().name, first.Name());
        // As the kernel shows it, and as the README names it.
        EXPECT_NE(ReadWhole("/proc/net/unix").find(" @" + prefix + name + "\n"), std::string::npos);
        EXPECT_EQ(first.SiblingNames(".call").primary,
                  platform::UserSocketNamesOf(name + ".call").primary);

        const platform::InstanceLock second(name);
        EXPECT_FALSE(second.Held());
        EXPECT_EQ(second.Failure().kind, platform::LockFailureKind::kHeldByOther);
        EXPECT_EQ(second.Failure().name, prefix + name);
        EXPECT_EQ(second.Failure().holderPid, getpid());
        EXPECT_FALSE(second.Failure().holderName.empty());
        EXPECT_EQ(second.Failure().holderName, platform::ProcessName(getpid()));

        // A scope keeps a lock apart; a name that only looks like it does not.
        const platform::InstanceLock scoped(name, "one");
        EXPECT_TRUE(scoped.Held());
        EXPECT_TRUE(platform::InstanceLock(name, "two").Held());
        EXPECT_TRUE(platform::InstanceLock(name + "one").Held());
        EXPECT_FALSE(platform::InstanceLock(name + "/one").Held());
        EXPECT_EQ(scoped.SiblingNames(".call").primary,
                  platform::UserSocketNamesOf(name + "/one.call").primary);
    }
    // Gone with its holder.
    EXPECT_TRUE(platform::InstanceLock(name).Held());
}

// The hash of a name too long for a socket address is what every build of
// the program computes (FNV-1a, 64 bits, of the whole name), so that
// versions meet at one lock.
TEST_F(TheLock, ALongNameIsCutToFitWithAHashOfTheWhole) {
    constexpr size_t kLongest = 107;  // sun_path less the abstract name's leading zero
    const std::string fits = std::string(kLongest - prefix.size(), 'f');
    EXPECT_EQ(platform::UserSocketName(fits), prefix + fits);
    const auto hashed = [&](const std::string& whole) {
        uint64_t hash = 0xcbf29ce484222325ULL;
        for (const char c : whole) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ULL;
        char text[18];
        std::snprintf(text, sizeof text, "#%016llx", static_cast<unsigned long long>(hash));
        return whole.substr(0, kLongest - 17) + text;
    };
    for (const std::string& longer : {fits + "g", std::string(300, 'x') + name}) {
        SCOPED_TRACE(longer.size());
        const std::string socketName = platform::UserSocketName(longer);
        EXPECT_EQ(socketName.size(), kLongest);
        EXPECT_EQ(socketName, hashed(prefix + longer));
        const platform::InstanceLock first(longer);
        EXPECT_TRUE(first.Held());
        EXPECT_FALSE(platform::InstanceLock(longer).Held());
    }
    EXPECT_NE(platform::UserSocketName(std::string(300, 'x') + "a"),
              platform::UserSocketName(std::string(300, 'x') + "b"));
}

// A second start asks the holder who it is, as often as it starts: no
// descriptor of those questions stays open, nor of a name nobody holds.
TEST_F(TheLock, AskingWhoHoldsItLeavesNothingOpen) {
    const platform::InstanceLock first(name);
    ASSERT_TRUE(first.Held());
    const std::string nobodys = platform::UserSocketName(name + "-free");
    const size_t before = OpenDescriptors();
    for (int round = 0; round < 50; ++round) {
        EXPECT_FALSE(platform::InstanceLock(name).Held());
        EXPECT_EQ(platform::ConnectToUserSocket(nobodys), -ECONNREFUSED);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_FALSE(platform::PeerOf(-1).has_value());
}

}  // namespace
