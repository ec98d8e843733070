// The programs as processes: a second start brings the running updater to the
// front (or names it), a lock that cannot be made is told and fails, and a
// free lock lets a new copy start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

#include "app/InstanceCall.h"
#include "app/clsEnviron.h"
#include "platform/StateFolder.h"

namespace {

constexpr uid_t kNobody = 65534;
// Bounds only: a loaded machine may take long to start a program.
constexpr int kExitLimitMs = 60000;

// An empty runtimeDir leaves XDG_RUNTIME_DIR unset.
QProcessEnvironment Environment(const QString& runtimeDir, const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (runtimeDir.isEmpty())
        env.remove("XDG_RUNTIME_DIR");
    else
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
    env.insert("HOME", home);
    env.remove("XDG_STATE_HOME");  // the lock and the session log go under the test's home
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Where the programs started with `home` keep their lock.
std::string StateFolderOf(const QString& home) {
    return home.toStdString() + "/.local/state/zq5310-update";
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

void Start(QProcess& program, const char* exe, const QProcessEnvironment& env) {
    program.setProcessEnvironment(env);
    program.start(exe, {});
    ASSERT_TRUE(program.waitForStarted());
}

void Stop(QProcess& program) {
    program.terminate();
    if (!program.waitForFinished(5000)) program.kill();
    program.waitForFinished(5000);
}

class SecondStart : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid() && home.isValid());
        chmod(runtime.path().toLocal8Bit().constData(), 0700);
        lockFolder = StateFolderOf(home.path());
        ASSERT_TRUE(platform::StateFolder(lockFolder).Prepare().ok);
    }
    std::string lockFolder;
    QTemporaryDir runtime;
    QTemporaryDir home;
};

TEST_F(SecondStart, WindowCallsTheRunningUpdaterToTheFrontAndEnds) {
    {
        clsEnviron first(clsEnviron::kLockName, lockFolder);
        ASSERT_EQ(first.IsFirstInstance(), 1);
        InstanceCallServer calls(first.CallPath());
        ASSERT_TRUE(calls.Listening());
        int called = 0;
        QObject::connect(&calls, &InstanceCallServer::Called, [&called] { ++called; });
        QProcess second;
        Start(second, ZQ_UPDATER_EXE, Environment(runtime.path(), home.path()));
        EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(0));
        EXPECT_EQ(called, 1);
    }
    // The lock is free again: a new copy starts and keeps running (its agreement screen waits).
    QProcess next;
    Start(next, ZQ_UPDATER_EXE, Environment(runtime.path(), home.path()));
    EXPECT_EQ(RunFor(next, 1500), std::nullopt);
    Stop(next);
}

TEST_F(SecondStart, TerminalNamesTheProcessThatHoldsTheLock) {
    clsEnviron first(clsEnviron::kLockName, lockFolder);
    ASSERT_EQ(first.IsFirstInstance(), 1);
    QProcess second;
    Start(second, ZQ_CLI_EXE, Environment(runtime.path(), home.path()));
    EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(11));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(said.contains("already running")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("(process %1)").arg(getpid()))) << said.toStdString();
}

// Whether the session's runtime folder is set or not, two runs of one user
// meet at one lock, and the second names the first by its whole name.
TEST_F(SecondStart, RunsWithAndWithoutARuntimeFolderShareTheLock) {
    for (const bool firstHasRuntime : {true, false}) {
        SCOPED_TRACE(firstHasRuntime);
        QProcess first;  // holds the lock while it waits at its first question
        Start(first, ZQ_CLI_EXE,
              Environment(firstHasRuntime ? runtime.path() : QString(), home.path()));
        QString firstSaid;
        while (firstSaid.isEmpty() && first.state() == QProcess::Running &&
               first.waitForReadyRead(kExitLimitMs))
            firstSaid += QString::fromLocal8Bit(first.readAllStandardOutput());
        ASSERT_EQ(first.state(), QProcess::Running) << firstSaid.toStdString();
        QProcess second;
        Start(second, ZQ_CLI_EXE,
              Environment(firstHasRuntime ? QString() : runtime.path(), home.path()));
        EXPECT_EQ(RunFor(second, kExitLimitMs), std::optional<int>(11));
        // Read as one line, whatever the width the terminal program wrapped it to.
        const QString said = QString::fromLocal8Bit(second.readAllStandardError()).simplified();
        EXPECT_TRUE(said.contains(QString("zq5310-update-cli (process %1)").arg(first.processId())))
            << said.toStdString();
        Stop(first);
    }
}

// As a start through `sudo -E` meets them: folders that are not the user's own.
TEST_F(SecondStart, ALockThatCannotBeMadeIsToldAndFails) {
    struct Case {
        const char* name;
        bool otherOwner;
        const char* problem;
    };
    for (const Case& c : {Case{"open to all", false, "can be written by other users (mode 0777)"},
                          Case{"another user's", true, "belongs to user nobody"}}) {
        SCOPED_TRACE(c.name);
        if (c.otherOwner && geteuid() != 0) continue;  // only root can give a folder away
        QTemporaryDir foreignHome;
        const QString state = QString::fromStdString(StateFolderOf(foreignHome.path()));
        ASSERT_TRUE(platform::StateFolder(state.toStdString()).Prepare().ok);
        const QByteArray path = state.toLocal8Bit();
        if (c.otherOwner) {
            ASSERT_EQ(chown(path.constData(), kNobody, kNobody), 0);
        } else {
            ASSERT_EQ(chmod(path.constData(), 0777), 0);
        }
        const QProcessEnvironment env = Environment(runtime.path(), foreignHome.path());

        QProcess cli;
        Start(cli, ZQ_CLI_EXE, env);
        EXPECT_EQ(RunFor(cli, kExitLimitMs), std::optional<int>(12));
        const QString said = QString::fromLocal8Bit(cli.readAllStandardError()).simplified();
        EXPECT_TRUE(said.contains(state + " " + c.problem)) << said.toStdString();
        EXPECT_FALSE(said.contains("already running")) << said.toStdString();
        // The remedy fits the cause: only another user's folder asks for the logged-in user.
        EXPECT_EQ(said.contains("Start the updater as the user who is logged in."), c.otherOwner)
            << said.toStdString();

        // The window says the same in a message box, which waits for the user.
        QProcess window;
        Start(window, ZQ_UPDATER_EXE, env);
        QElapsedTimer t;
        t.start();
        QString windowSaid;
        while (!windowSaid.contains('\n') && t.elapsed() < kExitLimitMs &&
               window.state() == QProcess::Running) {
            window.waitForReadyRead(50);
            windowSaid += QString::fromLocal8Bit(window.readAllStandardError());
        }
        EXPECT_TRUE(windowSaid.contains(state + " " + c.problem)) << windowSaid.toStdString();
        EXPECT_EQ(window.state(), QProcess::Running) << "the box waits for the user";
        Stop(window);
    }
}

}  // namespace
