// The window program started where there is no display, as over SSH: what
// needs no window answers, and everything else ends with a sentence, never
// with the toolkit's abort.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/support/ChildEnvironment.h"

namespace {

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

}  // namespace
