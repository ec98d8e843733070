#pragma once
// The fixture of the terminal program's end-to-end tests: the program run as
// a process against the virtual radio on a pseudo-terminal, with the ports
// folder and the lock folder private to the test.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/VirtualRadio.h"
#include "tests/support/ChildEnvironment.h"
#include "tests/support/OnlySessionLog.h"

namespace clie2e {

// The sequence's resets wait ten seconds after areas 1 and 4; a faster clock
// keeps a whole update within seconds.
constexpr int kClockScale = 2;
constexpr int kRunLimitMs = 240000;
constexpr int kRadioPort = 4;

// Exit codes as scripts see them.
constexpr int kExitDone = 0;
constexpr int kExitNoRadio = 4;
constexpr int kExitPortNotAccessible = 6;
constexpr int kExitRefused = 8;
constexpr int kExitUpdateFailed = 10;
constexpr int kExitInterrupted = 130;

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/zq-cli-e2e-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;  // mode 0700
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The identification block of a radio holding every image: what each area
// reports once its version text is written.
inline std::array<uint8_t, 36> ImagesIdentBlock() {
    TempFolder folder;
    sim::RadioConfig config;
    config.portsFolder = folder.path;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    sim::VirtualRadio reference(config);
    EXPECT_TRUE(reference.Start()) << reference.LastError();
    return reference.IdentBlock();
}

class CliEndToEnd : public ::testing::Test {
  protected:
    void StartRadio(sim::RadioConfig config) {
        config.portsFolder = ports.path;
        config.port = kRadioPort;
        config.restartDownMs = 300;
        radio = std::make_unique<sim::VirtualRadio>(config);
        ASSERT_TRUE(radio->Start()) << radio->LastError();
    }

    void Launch(const QStringList& args) {
        zqtest::ChildEnvironment env;
        env.Set("ZQ5310_PORTS", ports.path)
            .Set("XDG_RUNTIME_DIR", runtime.path)
            .Set("XDG_STATE_HOME", state.path)
            // The record is also kept under HOME.
            .Set("HOME", state.path + "/home")
            .Set("ZQ5310_CLI_CLOCK_SCALE", std::to_string(kClockScale));
        for (const auto& [name, value] : envChanges) {
            if (value.isNull())
                env.Unset(name.toStdString());
            else
                env.Set(name.toStdString(), value.toStdString());
        }
        process.setProcessEnvironment(env.ForQProcess());
        process.setProcessChannelMode(QProcess::MergedChannels);
        if (fullDisk) {
            // No file may grow, as on a full disk. The program itself ignores
            // the signal that would end it for that, so its writes fail instead.
            process.start("/bin/sh",
                          QStringList{"-c", "ulimit -f 0; exec \"$0\" \"$@\"", executable} + args);
        } else {
            process.start(executable, args);
        }
        ASSERT_TRUE(process.waitForStarted(5000));
        clock.start();
    }

    bool WaitForRadioOnline() {
        QElapsedTimer waited;
        waited.start();
        while (!radio->IsOnline()) {
            if (waited.elapsed() > 60000) return false;
            usleep(10000);
        }
        return true;
    }

    // Runs to the end with no keyboard; returns the exit code.
    int RunToEnd() {
        process.closeWriteChannel();
        return WaitForEnd();
    }

    // Waits for the end with the keyboard still open; returns the exit code.
    int WaitForEnd() {
        EXPECT_TRUE(process.waitForFinished(kRunLimitMs)) << Output();
        output += process.readAll().toStdString();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    bool WaitForOutput(const std::string& text, int timeoutMs = 60000) {
        QElapsedTimer waited;
        waited.start();
        while (output.find(text) == std::string::npos) {
            if (waited.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
            output += process.readAll().toStdString();
        }
        return true;
    }

    // Waits for `text` past the last one waited for this way, so that a
    // question asked twice is told apart.
    bool WaitForNext(const std::string& text, int timeoutMs = 60000) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            output += process.readAll().toStdString();
            const std::size_t at = output.find(text, answeredUpTo);
            if (at != std::string::npos) {
                answeredUpTo = at + text.size();
                return true;
            }
            if (waited.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
    }

    // A new run of the program in a new process, on the same radio.
    void Relaunch(const QStringList& args) {
        output.clear();
        answeredUpTo = 0;
        Launch(args);
    }

    const std::string& Output() {
        output += process.readAll().toStdString();
        return output;
    }

    // The one session log the run wrote, and its path.
    std::string Log(std::string* path = nullptr) const {
        return zqtest::OnlySessionLog(state.path + "/zq5310-update/logs", path);
    }

    // Applied over the run's own variables; a null value unsets the variable.
    std::vector<std::pair<QString, QString>> envChanges;
    QString executable = ZQ_CLI_EXECUTABLE;
    TempFolder ports;
    TempFolder runtime;
    TempFolder state;
    bool fullDisk = false;
    std::unique_ptr<sim::VirtualRadio> radio;
    QProcess process;
    QElapsedTimer clock;
    std::string output;
    std::size_t answeredUpTo = 0;
};

inline sim::RadioFaults Vanishing(int area, int afterFrame) {
    sim::RadioFaults faults;
    faults.vanishArea = area;
    faults.vanishAfterFrame = afterFrame;
    return faults;
}

inline sim::RadioFaults RefusingFrame(int area, int frame) {
    sim::RadioFaults faults;
    faults.badAnswerArea = area;
    faults.badAnswerFrame = frame;
    faults.badAnswerByte = 0xFA;
    return faults;
}

// A radio whose area 3 is older than the images and refuses one of its write
// frames: an update fails half-way through area 3.
inline sim::RadioConfig FailingHalfWayThroughArea3() {
    sim::RadioConfig config;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[2] = "1.20-E01";
    config.faults = RefusingFrame(3, 80);
    return config;
}

inline sim::RadioFaults FallingSilent(int area, int afterFrame) {
    sim::RadioFaults faults;
    faults.silentArea = area;
    faults.silentAfterFrame = afterFrame;
    return faults;
}

}  // namespace clie2e
