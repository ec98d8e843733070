// The programs as processes: a second start brings the running updater to the
// front (or names it), runs of one user on one host meet at one lock whatever
// their environment, runs on two hosts sharing a home do not, and a lock name
// that another user took is told and fails.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>

#include "app/InstanceCall.h"
#include "app/clsEnviron.h"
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
        if (program.waitForFinished(10)) {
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

// A process of user nobody listening on `socketName` until killed; -1 when
// it could not take the name.
pid_t PlantAsNobody(const std::string& socketName) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t planter = fork();
    if (planter == 0) {
        const bool planted = setresuid(kNobody, kNobody, kNobody) == 0 &&
                             platform::ListenOnUserSocket(socketName) >= 0;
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
        InstanceCallServer calls(first.CallName());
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

// Anyone on the host may bind any abstract name: a program of another user
// on the lock's name blocks the start, which says so and fails; one on the
// call's name is said by the window; a caller of another user is not served.
TEST_F(SecondStart, AnotherUsersProgramIsToldAndNeverServed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    const pid_t planter = PlantAsNobody(platform::UserSocketName(clsEnviron::kLockName));
    ASSERT_GT(planter, 0);

    QProcess cli;
    Start(cli, ZQ_CLI_EXE, Environment(runtime.path(), home));
    EXPECT_EQ(RunFor(cli, kExitLimitMs), std::optional<int>(12));
    const QString said = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_TRUE(said.contains("taken by a program of user nobody")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("(process %1)").arg(planter))) << said.toStdString();
    EXPECT_FALSE(said.contains("already running")) << said.toStdString();

    // The window says the same in a message box, which waits for the user.
    QProcess window;
    Start(window, ZQ_UPDATER_EXE, Environment(runtime.path(), home));
    QElapsedTimer t;
    t.start();
    QString windowSaid;
    while (!windowSaid.contains('\n') && t.elapsed() < kExitLimitMs &&
           window.state() == QProcess::Running) {
        window.waitForReadyRead(50);
        windowSaid += QString::fromLocal8Bit(window.readAllStandardError());
    }
    EXPECT_TRUE(windowSaid.contains("taken by a program of user nobody"))
        << windowSaid.toStdString();
    EXPECT_EQ(window.state(), QProcess::Running) << "the box waits for the user";
    Stop(window);
    EndPlanter(planter);

    clsEnviron first(clsEnviron::kLockName);
    ASSERT_EQ(first.IsFirstInstance(), 1);
    const std::string callName = first.CallName();
    {
        const pid_t callPlanter = PlantAsNobody(callName);
        ASSERT_GT(callPlanter, 0);
        const InstanceCallServer blocked(callName);
        EXPECT_FALSE(blocked.Listening());
        EXPECT_NE(blocked.Problem().find("Address already in use"), std::string::npos)
            << blocked.Problem();
        EndPlanter(callPlanter);
    }
    InstanceCallServer calls(callName);
    ASSERT_TRUE(calls.Listening()) << calls.Problem();
    int called = 0;
    QObject::connect(&calls, &InstanceCallServer::Called, [&called] { ++called; });
    const auto call = [&] { return CallRunningUpdater(callName, kExitLimitMs) ? 1 : 0; };
    EXPECT_EQ(InChild(true, call), 0) << "another user's call is hung up on";
    EXPECT_EQ(called, 0);
    EXPECT_EQ(InChild(false, call), 1) << "this user's call is taken";
    EXPECT_EQ(called, 1);
}

}  // namespace
