// The session log's files: private to the user, and the last 10 runs kept.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "flow/ShareableArguments.h"
#include "flow/clsSessionLog.h"
#include "sim/ReplaySession.h"
#include "tests/flow/ScriptedParts.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

class SessionLogFiles : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(state.isValid());
        logs = fs::path(state.path().toStdString()) / "logs";
    }
    clsSessionLog::Options Options() const {
        return {state.path().toStdString(), "test 1.0", false, 10};
    }
    QTemporaryDir state;
    fs::path logs;
};

TEST_F(SessionLogFiles, TheLastTenRunsAreKept) {
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
    // Twelve older runs, named by their start as the log names them.
    for (int i = 10; i < 22; ++i)
        std::ofstream(logs / ("20250101-0000" + std::to_string(i) + ".log")) << "old\n";
    // The user's own files, whatever they end with, are not the program's.
    const char* theirs[] = {"notes.txt", "notes.log", "20250101-000000-b.log", "2025-01-01.log",
                            "20250101-000000.log.txt"};
    for (const char* name : theirs) std::ofstream(logs / name) << "not a log\n";

    clsSessionLog log(Options());
    ASSERT_TRUE(log.Open()) << log.Problem();
    const std::set<std::string> names = Names(logs);
    EXPECT_EQ(names.size(), 15u) << "ten logs and the user's files";
    EXPECT_TRUE(names.count(fs::path(log.Path()).filename()));
    for (const char* name : theirs) EXPECT_TRUE(names.count(name)) << name;
    for (const char* gone : {"20250101-000010.log", "20250101-000011.log", "20250101-000012.log"})
        EXPECT_FALSE(names.count(gone)) << gone;
    EXPECT_TRUE(names.count("20250101-000013.log"));

    struct stat info {};
    ASSERT_EQ(stat(log.Path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Names go by UTC: a run in a time zone far behind the last runs' must not
// find its own log the oldest, nor any log of a run in a zone ahead.
TEST_F(SessionLogFiles, NamesGoByUtcAndTheRunsOwnLogStays) {
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
    // As an older program named them in a zone ahead: later than now by UTC.
    for (int i = 10; i < 20; ++i)
        std::ofstream(logs / ("29990101-0000" + std::to_string(i) + ".log")) << "old\n";
    const char* savedZone = std::getenv("TZ");
    const std::string saved = savedZone != nullptr ? savedZone : "";
    setenv("TZ", "BEHIND+12", 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    clsSessionLog log(Options());
    const bool opened = log.Open();
    if (savedZone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(opened) << log.Problem();
    EXPECT_TRUE(fs::exists(log.Path()));
    std::tm utc{};
    gmtime_r(&now, &utc);
    char day[16];
    std::strftime(day, sizeof day, "%Y%m%d-%H", &utc);
    EXPECT_EQ(fs::path(log.Path()).filename().string().substr(0, 11), day) << log.Path();
    EXPECT_EQ(Names(logs).size(), 10u);
}

// A disk that refuses the log is said once, and the run goes on.
TEST_F(SessionLogFiles, AWriteFailureIsSaidOnce) {
    clsSessionLog::Options options = Options();
    options.trace = true;
    clsSessionLog log(options);
    ASSERT_TRUE(log.Open()) << log.Problem();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    // Files may grow no further than the log's size, padded so that the
    // capture of standard error, also a file, has room.
    std::ofstream(log.Path(), std::ios::app) << std::string(1 << 16, ' ');
    rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(fs::file_size(log.Path()));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    testing::internal::CaptureStderr();
    const std::string path = log.Path();  // End marks the name with what the log holds
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (int i = 0; i < 3; ++i) {
        log.Note("line " + std::to_string(i));
        for (int j = 0; j < 20000; ++j) log.Sent(bytes, sizeof bytes);
        log.Flush();
    }
    log.End("over");
    const std::string said = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    // The trace gives way first, then the log's own lines: each said once.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("The byte trace of the session log " + path + " stops"), std::string::npos)
        << said;
    EXPECT_NE(said.find(path + " cannot be written"), std::string::npos) << said;
}

// Runs in the same second are numbered; the numbered one is the newer.
TEST_F(SessionLogFiles, TheOlderOfTwoRunsInOneSecondGoesFirst) {
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
    for (const char* name : {"20250101-000000.log", "20250101-000000-2.log",
                             "20250101-000000-10.log", "20250101-000001.log"})
        std::ofstream(logs / name) << "old\n";
    clsSessionLog::Options options = Options();
    options.keep = 3;
    clsSessionLog log(options);
    ASSERT_TRUE(log.Open()) << log.Problem();
    EXPECT_EQ(Names(logs), (std::set<std::string>{"20250101-000000-10.log", "20250101-000001.log",
                                                  fs::path(log.Path()).filename()}));
}

TEST_F(SessionLogFiles, ANewFolderIsPrivateAndTwoRunsInOneSecondBothKeepTheirLog) {
    clsSessionLog first(Options());
    clsSessionLog second(Options());
    const mode_t oldMask = umask(0277);  // would leave the owner a folder it cannot enter
    const bool firstOpened = first.Open();
    umask(oldMask);
    ASSERT_TRUE(firstOpened) << first.Problem();
    ASSERT_TRUE(second.Open()) << second.Problem();
    EXPECT_NE(first.Path(), second.Path());
    struct stat info {};
    ASSERT_EQ(stat(logs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SessionLogFiles, AFolderOpenToOthersIsNotWrittenTo) {
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all,
                    fs::perm_options::replace);
    clsSessionLog log(Options());
    EXPECT_FALSE(log.Open());
    EXPECT_NE(log.Problem().find("logs"), std::string::npos) << log.Problem();
    EXPECT_TRUE(Names(logs).empty());
}

// Lines wait in memory until an area ends or the run does; then they are on the disk.
TEST_F(SessionLogFiles, EndWritesEverythingOut) {
    clsSessionLog::Options options = Options();
    options.trace = true;
    clsSessionLog log(options);
    ASSERT_TRUE(log.Open()) << log.Problem();
    const uint8_t poll[] = {0x05, 0x05};
    const uint8_t answer[] = {0xAA};
    log.Sent(poll, sizeof poll);
    log.Received(answer, sizeof answer);
    log.End("test over");
    std::ifstream in(log.Path());
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(" ms > 05 05\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" ms < AA\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" ms outcome: test over"), std::string::npos) << text.str();
}

}  // namespace

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Each open tells the driver's answer when it changed; a slow adapter is told
// of once, with what to do.
TEST_F(SessionLogFiles, SaysWhatTheDriverAnsweredToLowLatency) {
    using Answer = platform::LowLatencyReport::Answer;
    clsSessionLog log(Options());
    ASSERT_TRUE(log.Open()) << log.Problem();
    const platform::LowLatencyReport refused{Answer::kRefused, "Operation not permitted", 16};
    log.PortOpened(refused);
    log.PortOpened(refused);
    log.PortOpened({Answer::kGranted, "", 1});
    log.PortOpened(refused);
    log.End("done");
    const std::string text = Read(log.Path());
    EXPECT_EQ(Count(text,
                    " ms low latency asked of the driver (ASYNC_LOW_LATENCY): refused "
                    "(Operation not permitted); adapter's latency timer 16 ms\n"),
              2u)
        << text;
    EXPECT_EQ(Count(text, "(ASYNC_LOW_LATENCY): granted; adapter's latency timer 1 ms\n"), 1u)
        << text;
    EXPECT_EQ(Count(text,
                    " ms the adapter holds received bytes up to 16 ms, which slows every "
                    "answer: install the package's udev rule"),
              1u)
        << text;
}

}  // namespace

namespace {

// Logs are kept by what they hold: looks, declines and interruptions before
// writing (".quiet") count only against each other and newer logs; a run that
// wrote (".wrote") goes only for ten newer that wrote or failed; a failure's
// log (no mark, as a crashed run's) only for ten newer failures.
TEST_F(SessionLogFiles, QuietRunsNeverPushOutARunThatWroteOrFailed) {
    fs::create_directories(logs);
    fs::permissions(logs, fs::perms::owner_all, fs::perm_options::replace);
    std::ofstream(logs / "20250101-000001.log") << "failed\n";
    std::ofstream(logs / "20250101-000002.wrote.log") << "wrote\n";
    for (int i = 10; i < 22; ++i)
        std::ofstream(logs / ("20250101-0000" + std::to_string(i) + ".quiet.log")) << "look\n";
    // Not the program's marks: left alone.
    std::ofstream(logs / "20250101-000003.x.quiet.log") << "theirs\n";

    clsSessionLog log(Options());
    ASSERT_TRUE(log.Open()) << log.Problem();
    std::set<std::string> expected = {"20250101-000001.log", "20250101-000002.wrote.log",
                                      "20250101-000003.x.quiet.log",
                                      fs::path(log.Path()).filename()};
    for (int i = 13; i < 22; ++i)
        expected.insert("20250101-0000" + std::to_string(i) + ".quiet.log");
    EXPECT_EQ(Names(logs), expected);
}

TEST_F(SessionLogFiles, AFailedRunOutlastsTheLooksAfterIt) {
    ScriptedSequence seq;
    std::string failed;
    {
        clsSessionLog log(Options());
        ASSERT_TRUE(log.Open()) << log.Problem();
        seq.area = 3;
        log.Stepped(seq, 19);  // area 3 begins
        log.Stepped(seq, 9);   // and its writing fails
        log.End("exit 10");
        failed = log.Path();
    }
    EXPECT_EQ(fs::path(failed).extension(), ".log");
    EXPECT_EQ(fs::path(failed).stem().extension(), "") << "a failure keeps its plain name";

    struct Run {
        const char* name;
        const char* mark;
        void (*act)(clsSessionLog&, ScriptedSequence&);
    };
    const Run runs[] = {
        {"a look or a decline", ".quiet.log", [](clsSessionLog&, ScriptedSequence&) {}},
        {"a run that wrote", ".wrote.log",
         [](clsSessionLog& log, ScriptedSequence& s) {
             s.area = 1;
             log.Stepped(s, 17);
             log.Stepped(s, 25);
         }},
        {"a failure shown before any radio", ".log",
         [](clsSessionLog& log, ScriptedSequence&) { log.FailureShown(); }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        clsSessionLog log(Options());
        ASSERT_TRUE(log.Open()) << log.Problem();
        run.act(log, seq);
        log.End("over");
        EXPECT_TRUE(log.Path().size() > std::strlen(run.mark) &&
                    log.Path().compare(log.Path().size() - std::strlen(run.mark),
                                       std::strlen(run.mark), run.mark) == 0)
            << log.Path();
        EXPECT_NE(Read(log.Path()).find(" ms outcome: over"), std::string::npos);
        struct stat info {};
        ASSERT_EQ(stat(log.Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }

    // Fifteen looks later the failed run's log is still there.
    for (int i = 0; i < 15; ++i) {
        clsSessionLog log(Options());
        ASSERT_TRUE(log.Open()) << log.Problem();
        log.End("exit 1");
    }
    EXPECT_TRUE(fs::exists(failed));
    size_t quiet = 0;
    for (const std::string& name : Names(logs)) quiet += name.find(".quiet.") != std::string::npos;
    EXPECT_EQ(quiet, 10u);
}

}  // namespace

namespace {

// A radio named by a device text that would drive the terminal a log is read
// on: its name leads its lines and its trace, and the search's lines quote
// it, each with every control made visible.
TEST_F(SessionLogFiles, ADeviceTextReachesTheLogWithItsControlsVisible) {
    const std::string hostile = "ZQ-5310 \x1b]0;TITLE\x07 A";
    clsSessionLog::Options options = Options();
    options.trace = true;
    clsSessionLog log(options);
    ASSERT_TRUE(log.Open()) << log.Problem();
    log.PortSearched(4, hostile);
    log.DevicesLeftOut({{3, "ZQ-5310 0000\x1b[2J0001 A", text::DeviceTextFault::kControl}});
    const auto radio = log.ForRadio(hostile);
    const uint8_t poll[] = {0x05};
    radio->Sent(poll, sizeof poll);
    radio->Note("a note with a \r carriage return");
    log.End("test over");
    const std::string text = Read(log.Path());
    for (const char* shown :
         {"device text \"ZQ-5310 \\x1b]0;TITLE\\x07 A\"",
          "port search: The device on COM3 is not taken for a radio: its device text "
          "\"ZQ-5310 0000\\x1b[2J0001 A\" holds control characters.",
          " ms ZQ-5310 \\x1b]0;TITLE\\x07 A: > 05\n", "a note with a \\x0d carriage return"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    for (const char byte : text)
        EXPECT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\n')
            << static_cast<int>(byte);
}

}  // namespace

namespace {

// What the trace holds is what a replay reads back: the line's events in the
// order they came, the options with no path of the user's, and only with the
// trace on.
TEST_F(SessionLogFiles, TheTraceReadsBackAsTheSessionItRecorded) {
    using Kind = sim::ReplayEvent::Kind;
    for (const bool trace : {true, false}) {
        SCOPED_TRACE(trace ? "trace" : "no trace");
        clsSessionLog::Options options = Options();
        options.trace = trace;
        options.arguments = ShareableArguments({"--yes", "--trace", "--port=/dev/pts/3"});
        clsSessionLog log(options);
        ASSERT_TRUE(log.Open()) << log.Problem();
        const uint8_t poll[] = {0x05};
        const uint8_t echo[] = {0x05, 0x31};
        log.PortSearched(4, "ZQ-5310 VR000001 A");
        log.LineOpened(4, "9600,N,8,1");
        log.BaudRateSet(38400);
        log.Sent(poll, sizeof poll);
        log.Received(echo, sizeof echo);
        log.LineHungUp();
        log.LineClosed();
        log.OpenFailed(4, platform::OpenFailureKind::kGone);
        log.OpenFailed(4, platform::OpenFailureKind::kInUse);
        log.End("exit 10: the firmware update failed");
        const std::string text = Read(log.Path());
        const sim::ReplayParse parse = sim::ParseReplayLog(text);
        if (!trace) {
            EXPECT_EQ(parse.error, sim::ReplayLogError::kNoTrace);
            EXPECT_EQ(text.find("port COM4 opened"), std::string::npos) << text;
            EXPECT_EQ(text.find("options:"), std::string::npos) << text;
            continue;
        }
        ASSERT_EQ(parse.error, sim::ReplayLogError::kNone) << parse.line << "\n" << text;
        EXPECT_EQ(parse.session.options,
                  (std::vector<std::string>{"--yes", "--trace", "--port=(path)"}));
        EXPECT_EQ(text.find("/dev/pts"), std::string::npos) << text;
        EXPECT_EQ(parse.session.exitCode, 10);
        std::vector<Kind> kinds;
        for (const sim::ReplayEvent& event : parse.session.events) kinds.push_back(event.kind);
        EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kFound, Kind::kOpened, Kind::kSpeed, Kind::kSent,
                                            Kind::kReceived, Kind::kHungUp, Kind::kClosed,
                                            Kind::kAbsent}));
        EXPECT_EQ(parse.session.events[4].bytes, (std::vector<uint8_t>{0x05, 0x31}));
        EXPECT_EQ(parse.session.events[2].port, 38400);
    }
}

TEST(ShareableArguments, LeavesOutPathsAndKeepsTheirOptions) {
    struct Case {
        std::vector<std::string> arguments;
        const char* shared;
    };
    const Case kCases[] = {
        {{}, ""},
        {{"--yes", "--trace", "-p", "3"}, " --yes --trace -p 3"},
        {{"--port", "/dev/serial/by-id/usb-ZQ-5310_1-if00"}, " --port (path)"},
        {{"--port=/dev/ttyUSB0"}, " --port=(path)"},
        {{"-yp/dev/ttyACM0"}, " (path)"},
        {{"--serial=00000001"}, " --serial=00000001"},
    };
    for (const Case& c : kCases) EXPECT_EQ(ShareableArguments(c.arguments), c.shared);
}

}  // namespace
