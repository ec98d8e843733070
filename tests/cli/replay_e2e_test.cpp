// Recorded sessions played again: zq5310-radio --replay gives the radio's
// side of each, and the terminal program run with the recorded options must
// end as it did then, with the same bytes, or the replay names the first
// byte that differs.
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/ReplaySession.h"
#include "tests/cli/CliEndToEnd.h"

namespace {

using namespace clie2e;

constexpr int kReplaySame = 0;
constexpr int kReplayDiverged = 3;
constexpr int kReplayLimitMs = 120000;

struct RecordedSession {
    const char* name;        // tests/cli/sessions/<name>.log.gz
    const char* lastScreen;  // what the run showed last
};

const RecordedSession kSessions[] = {
    {"completed", "Firmware updating is completed."},
    {"refused-frame", "Firmware of SUB CPU updating failed."},
    {"silent", "Firmware of SUB CPU updating failed."},
    {"vanishing", "Firmware of SUB CPU updating failed."},
    {"wrong-echo", "Firmware of SUB CPU updating failed."},
};

void PrintTo(const RecordedSession& s, std::ostream* out) {
    *out << s.name;
}

// The sessions are kept compressed; gzip is on every Debian system.
std::string Unpacked(const std::string& name) {
    QProcess gzip;
    gzip.start("/bin/gzip", {"-dc", QString::fromStdString(std::string(ZQ_SESSIONS_DIR) + "/" +
                                                           name + ".log.gz")});
    EXPECT_TRUE(gzip.waitForFinished(30000));
    EXPECT_EQ(gzip.exitCode(), 0);
    return gzip.readAllStandardOutput().toStdString();
}

// A log's lines other than its bytes, and the bytes' lines around them.
std::string EventsOf(const std::string& log) {
    std::string events;
    size_t at = 0;
    while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        if (line.find(" ms > ") == std::string::npos && line.find(" ms < ") == std::string::npos)
            events += line + "\n";
        at = end + 1;
    }
    return events;
}

class Replay : public CliEndToEnd {
  protected:
    // Starts the replay of `log` and waits for its port.
    void StartReplay(const std::string& log) {
        logPath = sessions.path + "/session.log";
        std::ofstream(logPath) << log;
        zqtest::ChildEnvironment env;
        replay.setProcessEnvironment(env.ForQProcess());
        replay.setProcessChannelMode(QProcess::MergedChannels);
        replay.start(ZQ_RADIO_EXECUTABLE, {"--ports", QString::fromStdString(ports.path),
                                           "--replay", QString::fromStdString(logPath)});
        ASSERT_TRUE(replay.waitForStarted(5000));
        QElapsedTimer waited;
        waited.start();
        const std::string port = ports.path + "/COM" + std::to_string(kRadioPort);
        while (!std::filesystem::exists(port)) {
            ASSERT_LT(waited.elapsed(), 20000) << ReplayOutput();
            ASSERT_EQ(replay.state(), QProcess::Running) << ReplayOutput();
            replay.waitForReadyRead(10);
        }
    }

    int ReplayEnd() {
        EXPECT_TRUE(replay.waitForFinished(kReplayLimitMs)) << ReplayOutput();
        return replay.exitStatus() == QProcess::NormalExit ? replay.exitCode() : -1;
    }

    std::string ReplayOutput() {
        replayOutput += replay.readAll().toStdString();
        return replayOutput;
    }

    QStringList Options(const sim::ReplaySession& session) const {
        QStringList options;
        for (const std::string& option : session.options) options << QString::fromStdString(option);
        return options;
    }

    TempFolder sessions;
    std::string logPath;
    QProcess replay;
    std::string replayOutput;
};

class ReplayOfASession : public Replay, public ::testing::WithParamInterface<RecordedSession> {};

TEST_P(ReplayOfASession, EndsAsRecordedWithTheSameBytes) {
    const std::string log = Unpacked(GetParam().name);
    const sim::ReplayParse parse = sim::ParseReplayLog(log);
    ASSERT_EQ(parse.error, sim::ReplayLogError::kNone) << parse.line;
    ASSERT_TRUE(parse.session.exitCode);
    StartReplay(log);
    Launch(Options(parse.session));
    const int code = RunToEnd();
    const int replayCode = ReplayEnd();
    EXPECT_EQ(code, *parse.session.exitCode) << Output() << ReplayOutput() << EventsOf(Log());
    const std::string& shown = Output();
    const size_t last = shown.rfind(GetParam().lastScreen);
    ASSERT_NE(last, std::string::npos) << shown;
    EXPECT_EQ(shown.find("updating failed.", last + std::strlen(GetParam().lastScreen)),
              std::string::npos)
        << "no other screen after it: " << shown;
    EXPECT_EQ(replayCode, kReplaySame) << ReplayOutput();
    EXPECT_NE(ReplayOutput().find(" 0 differing"), std::string::npos) << ReplayOutput();
}

INSTANTIATE_TEST_SUITE_P(Sessions, ReplayOfASession, ::testing::ValuesIn(kSessions),
                         [](const ::testing::TestParamInfo<RecordedSession>& row) {
                             std::string name = row.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A recording whose updater sent one frame byte otherwise stands for an
// updater that now sends something else: the replay stops at that byte and
// names it, and the run does not complete.
TEST_F(Replay, NamesTheFirstByteThatDiffers) {
    std::string log = Unpacked("refused-frame");
    // A trace line well inside the area's frames.
    size_t at = log.find(" ms area 3 begins");
    ASSERT_NE(at, std::string::npos);
    for (int lines = 0; lines < 200; ++lines) at = log.find(" ms > ", at + 1);
    ASSERT_NE(at, std::string::npos);
    const size_t hex = at + 6;
    const std::string original = log.substr(hex, 2);
    const int changed = std::stoi(original, nullptr, 16) ^ 0x01;
    char text[3];
    std::snprintf(text, sizeof text, "%02X", changed);
    log.replace(hex, 2, text);

    const sim::ReplayParse parse = sim::ParseReplayLog(log);
    ASSERT_EQ(parse.error, sim::ReplayLogError::kNone);
    // The changed byte's offset: every byte sent on the lines above it.
    const int line = static_cast<int>(std::count(log.begin(), log.begin() + hex, '\n')) + 1;
    uint64_t offset = 0;
    for (const sim::ReplayEvent& event : parse.session.events) {
        if (event.kind != sim::ReplayEvent::Kind::kSent) continue;
        if (event.line == line) break;
        offset += event.bytes.size();
    }

    StartReplay(log);
    Launch(Options(parse.session));
    EXPECT_EQ(ReplayEnd(), kReplayDiverged) << ReplayOutput();
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "differ at offset %llu (log line %d): expected 0x%02X, got 0x%s",
                  static_cast<unsigned long long>(offset), line, changed, original.c_str());
    EXPECT_NE(ReplayOutput().find(expected), std::string::npos) << ReplayOutput();
    EXPECT_NE(RunToEnd(), kExitDone) << Output();
}

}  // namespace
