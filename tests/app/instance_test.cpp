// The program as a process: a second copy ends at once with code 0 while the
// first holds the per-user lock, and starts normally once the lock is free.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <optional>

#include "app/clsEnviron.h"

namespace {

// Starts the updater headless with its lock folder in `runtimeDir`.
pid_t StartUpdater(const std::string& runtimeDir) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(ZQ_UPDATER_EXE, ZQ_UPDATER_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The exit status, or none when it still runs after `ms`.
std::optional<int> WaitExit(pid_t child, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(10000);
    }
    return std::nullopt;
}

TEST(SecondInstance, EndsAtOnceWithCodeZeroWhileTheFirstRuns) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string dir = runtime.path().toStdString();
    chmod(dir.c_str(), 0700);
    {
        clsEnviron first(clsEnviron::kLockName, dir);
        ASSERT_EQ(first.IsFirstInstance(), 1);
        const pid_t second = StartUpdater(dir);
        EXPECT_EQ(WaitExit(second, 5000), std::optional<int>(0));
    }
    // The lock is free again: a new copy starts and keeps running (its agreement screen waits).
    const pid_t next = StartUpdater(dir);
    EXPECT_EQ(WaitExit(next, 1500), std::nullopt);
    kill(next, SIGTERM);
    WaitExit(next, 5000);
}

}  // namespace
