// The window program started where there is no display, as over SSH: what
// needs no window answers, and everything else ends with a sentence, never
// with the toolkit's abort.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "tests/support/ChildEnvironment.h"
#include "tests/support/PrivateNetwork.h"

namespace {

// Runs the window program as a child process and judges it from outside, by its exit code and its
// two output streams. StartWithoutDisplay prepares the environment, waits for the end and fills a
// Started for the test to check. A code of -1 means that the run did not end normally or in time,
// and no test expects it.
struct Started {
    int code = -1;
    std::string out;
    std::string err;
    qint64 ms = 0;
};

Started StartWithoutDisplay(const QStringList& args, const QString& display = {}) {
    // No DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM unless the case gives a display.
    const QTemporaryDir home;
    zqtest::ChildEnvironment env;
    env.Set("HOME", home.path().toStdString());
    if (!display.isEmpty()) env.Set("DISPLAY", display.toStdString());
    QProcess process;
    process.setProcessEnvironment(env.ForQProcess());
    QElapsedTimer clock;
    clock.start();
    process.start(ZQ_UPDATER_EXE, args);
    Started run;
    if (!process.waitForFinished(20000)) return run;
    run.ms = clock.elapsed();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

TEST(WindowStart, HelpAndVersionNeedNoDisplay) {
    const Started help = StartWithoutDisplay({"--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    // Searching backwards from position 0 can match only at the very start of the output.
    EXPECT_EQ(help.out.rfind("Usage: zq5310-update ", 0), 0u) << help.out;
    const Started version = StartWithoutDisplay({"-V"});
    EXPECT_EQ(version.code, 0) << version.err;
    EXPECT_EQ(version.out.rfind("zq5310-update ", 0), 0u) << version.out;
    // Every test build carries the synthetic images.
    EXPECT_NE(version.out.find("synthetic test images"), std::string::npos) << version.out;
    std::printf("--help took %lld ms, --version %lld ms\n", static_cast<long long>(help.ms),
                static_cast<long long>(version.ms));
}

TEST(WindowStart, WithoutADisplayEndsWithASentence) {
    struct StartCase {
        const char* name;
        QStringList args;
        QString display;
        const char* says;
    };
    // The first row has no display either, yet expects the option error: the command line is
    // judged before the display.
    const StartCase cases[] = {
        {"unknown option", {"--bogus"}, {}, "unknown option '--bogus'\nUsage: zq5310-update"},
        {"no display", {}, {}, "no graphical display"},
        {"a display that is not there", {}, ":97", "the display cannot be opened (DISPLAY=:97)"},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Started run = StartWithoutDisplay(c.args, c.display);
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// Only what the window needs, in folders of the test's own: no radio, no
// display but the toolkit's offscreen one.
QProcessEnvironment OffscreenEnvironment(const QString& root) {
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    env.insert("HOME", root + "/home");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("XDG_STATE_HOME", root + "/state");
    env.insert("ZQ5310_PORTS", root + "/ports");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LANG", "C.UTF-8");
    for (const char* folder : {"/home", "/run", "/state", "/ports"}) QDir().mkpath(root + folder);
    QFile::setPermissions(root + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return env;
}

QStringList SessionLogs(const QString& root) {
    const QDir logs(root + "/state/zq5310-update/logs");
    QStringList paths;
    for (const QString& name : logs.entryList(QDir::Files)) paths << logs.filePath(name);
    return paths;
}

// The session log is opened once the signals are caught: from then on a
// signal is the window's to act on.
bool WaitForSessionLog(const QString& root, QProcess& process) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000 && process.state() == QProcess::Running) {
        if (!SessionLogs(root).isEmpty()) return true;
        QThread::msleep(10);
    }
    return false;
}

// A logout before any area was opened ends the window at once, with the
// terminal program's code and words, and the session log says why.
TEST(WindowStart, TerminationBeforeTheWritingEndsAtOnceWith130) {
    if (!zqtest::EnterPrivateNetwork())
        GTEST_SKIP() << "no network namespace of its own: the window could meet another updater";
    for (const int signalNumber : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QProcess process;
        process.setProcessEnvironment(OffscreenEnvironment(root.path()));
        process.start(ZQ_UPDATER_EXE, {});
        ASSERT_TRUE(process.waitForStarted());
        ASSERT_TRUE(WaitForSessionLog(root.path(), process))
            << process.readAllStandardError().toStdString();
        ASSERT_EQ(kill(static_cast<pid_t>(process.processId()), signalNumber), 0);
        ASSERT_TRUE(process.waitForFinished(20000));
        const std::string err = process.readAllStandardError().toStdString();
        ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err;
        EXPECT_EQ(process.exitCode(), 130) << err;
        EXPECT_NE(err.find("zq5310-update: Terminated.\n"), std::string::npos) << err;
        const QStringList logs = SessionLogs(root.path());
        ASSERT_EQ(logs.size(), 1);
        QFile written(logs.first());
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QByteArray said = written.readAll();
        EXPECT_TRUE(said.contains("Terminated.")) << said.toStdString();
    }
}

}  // namespace
