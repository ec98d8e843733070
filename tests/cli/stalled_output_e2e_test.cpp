// zq5310-update-cli with a reader that stops reading its output (a terminal
// stopped with Ctrl+S, a pipe nobody drains): the line to the radio keeps its
// pace, a stop signal still ends the run at the end of the area, and the same
// command run again writes what the stop left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/VirtualRadio.h"
#include "tests/support/ChildEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The program's own clock: the run writes no restarting area, so nothing waits long.
constexpr int kClockScale = 1;
constexpr int kExitInterrupted = 130;
constexpr int kFirstPort = 4;
// Area 2 is the long one: the stop comes in its middle, and area 3 waits behind it.
constexpr int kStoppedArea = 2;
constexpr int kNextArea = 3;
constexpr int kFramesBeforeStall = 200;
// Each write frame's flash time keeps area 2 over 6 s past that frame on any
// machine, so a test thread that was not scheduled for seconds still stops
// the run inside the area.
constexpr int kFlashMsPerFrame = 1;
// Long enough for progress redraws to meet the stalled reader, short enough
// to fall inside area 2.
constexpr auto kStalledBeforeSignal = milliseconds(300);
// The sequence gives the radio 5000 ms for any answer. A loop that keeps its
// pace stays far below, even on a loaded machine (gaps near a second were
// seen with a load of 17 on two cores); a loop blocked by its output stays
// silent until the reader comes back.
constexpr auto kLongestGapAllowed = milliseconds(1500);
// Area 2 takes about 9 s on an idle machine and far longer on a loaded one.
constexpr auto kRunLimit = std::chrono::seconds(150);
constexpr char kStopOutput = 0x13;   // Ctrl+S
constexpr char kStartOutput = 0x11;  // Ctrl+Q

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/zq-stall-e2e-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

enum class Reader { kStoppedTerminal, kUnreadPipe };

struct StallCase {
    const char* name;
    Reader reader;
    int radios;
    std::vector<std::string> args;
    int signalNumber;
    // The reader comes back once the area is over: the run's last lines must reach it.
    bool readerReturns;
    const char* lastWords;  // what those last lines hold
};

const StallCase kCases[] = {
    {"OneRadioCtrlS",
     Reader::kStoppedTerminal,
     1,
     {"--yes"},
     SIGTERM,
     true,
     "Terminated at the end of the area."},
    {"OneRadioUnreadPipe", Reader::kUnreadPipe, 1, {"--yes"}, SIGTERM, false, ""},
    {"AllCtrlS",
     Reader::kStoppedTerminal,
     2,
     {"--all", "--yes"},
     SIGTERM,
     true,
     "Terminated at the end of the area."},
    {"AllUnreadPipe", Reader::kUnreadPipe, 2, {"--all", "--yes"}, SIGTERM, false, ""},
    {"AllHangUp", Reader::kUnreadPipe, 2, {"--all", "--yes"}, SIGHUP, false, ""},
    {"AllCtrlCWithoutKeyboard",
     Reader::kUnreadPipe,
     2,
     {"--all", "--yes"},
     SIGINT,
     true,
     "each radio stops at the end of the area"},
    {"JsonReaderComesBack",
     Reader::kUnreadPipe,
     1,
     {"--json", "--yes"},
     SIGTERM,
     true,
     R"("event":"error")"},
};

// Names the case in test listings instead of its bytes.
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

// The output of the program as its reader sees it: a terminal, or a pipe.
class StalledReader {
  public:
    explicit StalledReader(Reader readerKind) : kind(readerKind) {
        if (kind == Reader::kStoppedTerminal) {
            EXPECT_EQ(openpty(&readEnd, &childEnd, nullptr, nullptr, nullptr), 0);
        } else {
            int ends[2];
            EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
            readEnd = ends[0];
            childEnd = ends[1];
        }
        fcntl(readEnd, F_SETFL, fcntl(readEnd, F_GETFL) | O_NONBLOCK);
        fcntl(childEnd, F_SETFD, FD_CLOEXEC);
    }
    ~StalledReader() {
        if (readEnd >= 0) close(readEnd);
        if (childEnd >= 0) close(childEnd);
    }

    // The program's end; the test keeps its own copy, to fill the pipe as a stopped reader leaves
    // it.
    int ChildEnd() const { return childEnd; }

    void ReadWhatIsThere() {
        if (stalled) return;
        char chunk[4096];
        ssize_t n;
        while ((n = read(readEnd, chunk, sizeof chunk)) > 0) text.append(chunk, n);
    }

    // Ctrl+S on the terminal; on the pipe, what a reader who stopped leaves: a full pipe.
    void Stall() {
        stalled = true;
        if (kind == Reader::kStoppedTerminal) {
            ASSERT_EQ(write(readEnd, &kStopOutput, 1), 1);
            return;
        }
        const int flags = fcntl(childEnd, F_GETFL);
        fcntl(childEnd, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(4096, '\n');
        while (write(childEnd, filler.data(), filler.size()) > 0) {
        }
        fcntl(childEnd, F_SETFL, flags);
    }

    void Resume() {
        stalled = false;
        if (kind == Reader::kStoppedTerminal) {
            ASSERT_EQ(write(readEnd, &kStartOutput, 1), 1);
        }
    }

    std::string text;

  private:
    Reader kind;
    int readEnd = -1;
    int childEnd = -1;
    bool stalled = false;
};

// The longest time, from the radio's side, without a byte from the updater
// while an area is being written. Only spans seen whole between two samples
// count: a test thread that was not scheduled for a while does not know when
// in that while the bytes came.
class LineGap {
  public:
    void Sample(const sim::RadioReport& report) {
        const auto now = Clock::now();
        const bool inArea = !report.areasSelected.empty() && report.areasWritten.empty();
        if (!inArea || report.bytesReceived != lastBytes) {
            lastBytes = report.bytesReceived;
            lastChange = now;
            return;
        }
        longest = std::max(longest, now - lastChange);
    }
    Clock::duration Longest() const { return longest; }

  private:
    long lastBytes = -1;
    Clock::time_point lastChange;
    Clock::duration longest{};
};

class StalledOutputEndToEnd : public ::testing::TestWithParam<StallCase> {
  protected:
    void StartRadios(int count) {
        for (int i = 0; i < count; ++i) {
            sim::RadioConfig config;
            config.portsFolder = ports.path;
            config.port = kFirstPort + i;
            config.deviceText = sim::DeviceTextForSerial("0000000" + std::to_string(i + 1));
            config.flash = sim::AllAreas(sim::FlashPreset::kImages);
            config.flash[kStoppedArea - 1] = sim::FlashPreset::kBlank;
            config.flash[kNextArea - 1] = sim::FlashPreset::kBlank;
            config.blockWriteMs = kFlashMsPerFrame;
            radios.push_back(std::make_unique<sim::VirtualRadio>(config));
            ASSERT_TRUE(radios.back()->Start()) << radios.back()->LastError();
        }
    }

    void Launch(const StallCase& c, StalledReader& reader) {
        std::vector<std::string> env =
            zqtest::ChildEnvironment()
                .Set("ZQ5310_PORTS", ports.path)
                .Set("XDG_RUNTIME_DIR", runtime.path)
                .Set("XDG_STATE_HOME", state.path)
                // The record is also kept under HOME.
                .Set("HOME", state.path + "/home")
                .Set("ZQ5310_CLI_CLOCK_SCALE", std::to_string(kClockScale))
                .Entries();
        std::vector<std::string> args{ZQ_CLI_EXECUTABLE};
        args.insert(args.end(), c.args.begin(), c.args.end());

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const bool terminal = c.reader == Reader::kStoppedTerminal;
        const std::string errPath = runtime.path + "/stderr";
        if (terminal)
            posix_spawn_file_actions_adddup2(&files, reader.ChildEnd(), 0);
        else
            posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&files, reader.ChildEnd(), 1);
        if (terminal)
            posix_spawn_file_actions_adddup2(&files, reader.ChildEnd(), 2);
        else
            posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&child, args[0].c_str(), &files, nullptr, argv.data(), envp.data()),
                  0);
        posix_spawn_file_actions_destroy(&files);
    }

    // The exit code once the child ended; -1 while it runs, -2 when a signal ended it.
    int Reap() {
        int status = 0;
        if (child <= 0 || waitpid(child, &status, WNOHANG) != child) return -1;
        child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }

    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    bool AllRadios(bool (*test)(const sim::RadioReport&)) const {
        return std::all_of(radios.begin(), radios.end(),
                           [test](const auto& radio) { return test(radio->Report()); });
    }

    TempFolder ports;
    TempFolder runtime;
    TempFolder state;
    std::vector<std::unique_ptr<sim::VirtualRadio>> radios;
    pid_t child = -1;
};

bool MidArea(const sim::RadioReport& r) {
    return r.areasSelected == std::vector<int>{kStoppedArea} && r.writeFrames >= kFramesBeforeStall;
}

bool StillInArea(const sim::RadioReport& r) {
    return r.areasSelected == std::vector<int>{kStoppedArea} && r.areasWritten.empty();
}

bool AreaOver(const sim::RadioReport& r) {
    return !r.areasWritten.empty();
}

TEST_P(StalledOutputEndToEnd, TheLineKeepsItsPaceAndTheStopComesAtTheAreaEnd) {
    const StallCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartRadios(c.radios));
    StalledReader reader(c.reader);
    ASSERT_NO_FATAL_FAILURE(Launch(c, reader));
    std::vector<LineGap> gaps(radios.size());
    const auto began = Clock::now();
    Clock::time_point stalledAt{};
    bool signalled = false;
    bool resumed = false;
    int code = -1;
    while (Clock::now() - began < kRunLimit && (code = Reap()) == -1) {
        for (std::size_t i = 0; i < radios.size(); ++i) gaps[i].Sample(radios[i]->Report());
        reader.ReadWhatIsThere();
        if (stalledAt == Clock::time_point{} && AllRadios(MidArea)) {
            ASSERT_NO_FATAL_FAILURE(reader.Stall());
            stalledAt = Clock::now();
        }
        if (!signalled && stalledAt != Clock::time_point{} &&
            Clock::now() - stalledAt >= kStalledBeforeSignal) {
            ASSERT_TRUE(AllRadios(StillInArea)) << "the area ended before the signal";
            ASSERT_EQ(kill(child, c.signalNumber), 0);
            signalled = true;
        }
        if (signalled && c.readerReturns && !resumed && AllRadios(AreaOver)) {
            reader.Resume();
            resumed = true;
        }
        usleep(2000);
    }
    reader.ReadWhatIsThere();

    ASSERT_TRUE(signalled) << "the radios never got into the middle of the area";
    EXPECT_EQ(code, kExitInterrupted) << reader.text;
    for (std::size_t i = 0; i < radios.size(); ++i) {
        SCOPED_TRACE("radio " + std::to_string(i + 1));
        const sim::RadioReport report = radios[i]->Report();
        EXPECT_EQ(report.areasSelected, std::vector<int>{kStoppedArea}) << "a further area opened";
        EXPECT_TRUE(radios[i]->AreaEqualsImages(kStoppedArea)) << "the area was left half-written";
        const auto gapMs = std::chrono::duration_cast<milliseconds>(gaps[i].Longest());
        std::printf("%s radio %zu: longest gap without a byte mid-area %lld ms\n", c.name, i + 1,
                    static_cast<long long>(gapMs.count()));
        EXPECT_LT(gapMs, kLongestGapAllowed);
    }
    if (c.readerReturns) {
        EXPECT_NE(reader.text.find(c.lastWords), std::string::npos) << reader.text;
    }
    if (std::string(c.lastWords).find("error") != std::string::npos) {
        EXPECT_NE(reader.text.find(R"("event":"outcome")"), std::string::npos) << reader.text;
        EXPECT_NE(reader.text.find(R"("exit_code":130)"), std::string::npos) << reader.text;
    }

    // The same command again, read as it goes: it writes what the stop left.
    StallCase retry = c;
    retry.reader = Reader::kUnreadPipe;
    StalledReader retryReader(retry.reader);
    ASSERT_NO_FATAL_FAILURE(Launch(retry, retryReader));
    const auto retried = Clock::now();
    while (Clock::now() - retried < kRunLimit && (code = Reap()) == -1) {
        retryReader.ReadWhatIsThere();
        usleep(10000);
    }
    retryReader.ReadWhatIsThere();
    EXPECT_EQ(code, 0) << retryReader.text;
    for (std::size_t i = 0; i < radios.size(); ++i) {
        for (int area = 1; area <= sim::kAreaCount; ++area)
            EXPECT_TRUE(radios[i]->AreaEqualsImages(area))
                << "radio " << i + 1 << " area " << area << " after the retry";
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, StalledOutputEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StallCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
