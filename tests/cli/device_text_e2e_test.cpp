// zq5310-update-cli with its output on a pseudo-terminal, against virtual
// radios whose device texts would drive the terminal: none of their control
// bytes may reach the terminal or the session log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/VirtualRadio.h"
#include "tests/support/ChildEnvironment.h"
#include "tests/support/OnlySessionLog.h"

namespace {

constexpr int kClockScale = 2;
constexpr auto kRunLimit = std::chrono::seconds(240);
// Wide enough that no sentence is wrapped: the tests look for whole ones.
constexpr unsigned short kColumns = 400;

constexpr int kExitDone = 0;
constexpr int kExitSeveralRadios = 5;

const std::string kTitle = "ZQ-5310 \x1b]0;TITLE\x07 A";
const std::string kFalseLine = "ZQ-5310 \rFirmware updating is completed.\x1b[K A";
const std::string kClear = "ZQ-5310 0000\x1b[2J0001 A";
const std::string kC1 =
    "ZQ-5310 00\xc2\x9b"
    "2J01 A";
const std::string kNotUtf8 = "ZQ-5310 \xff\xfe A";

// What each hostile text would do to a terminal, as bytes.
const std::vector<std::string> kPayloads = {
    "\x1b]0;TITLE", "TITLE\x07", "\rFirmware updating", "\x1b[K A", "\x1b[2J",
    "\xc2\x9b",     "\xff\xfe",
};

class TempFolder {
  public:
    TempFolder() {
        char pattern[] = "/tmp/zq-cli-text-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

struct ProgramRun {
    int code = -1;
    std::string output;  // what the terminal received
};

class DeviceTextEndToEnd : public ::testing::Test {
  protected:
    void AddRadio(const std::string& deviceText, int port,
                  sim::FlashPreset preset = sim::FlashPreset::kImages) {
        sim::RadioConfig config;
        config.portsFolder = ports.path;
        config.port = port;
        config.restartPort = port + 10;
        config.restartDownMs = 300;
        config.deviceText = deviceText;
        config.flash = sim::AllAreas(sim::FlashPreset::kImages);
        config.flash[4] = preset;
        radios.push_back(std::make_unique<sim::VirtualRadio>(config));
        ASSERT_TRUE(radios.back()->Start()) << radios.back()->LastError();
    }

    // The program with standard output and error on a terminal of its own and
    // an environment made here, nothing of the test's own.
    ProgramRun RunProgram(const std::vector<std::string>& args) {
        ProgramRun run;
        int master = -1, terminal = -1;
        winsize size{};
        size.ws_row = 50;
        size.ws_col = kColumns;
        EXPECT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
        if (master < 0) return run;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        const std::vector<std::string> environment =
            zqtest::ChildEnvironment()
                .Set("TERM", "xterm-256color")
                .Set("ZQ5310_PORTS", ports.path)
                .Set("XDG_RUNTIME_DIR", runtime.path)
                .Set("XDG_STATE_HOME", runtime.path + "/state")
                .Set("HOME", runtime.path + "/home")
                .Set("ZQ5310_CLI_CLOCK_SCALE", std::to_string(kClockScale))
                .Entries();
        std::vector<std::string> argv = {ZQ_CLI_EXECUTABLE};
        argv.insert(argv.end(), args.begin(), args.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, terminal, 1);
        posix_spawn_file_actions_adddup2(&actions, terminal, 2);
        posix_spawn_file_actions_addclose(&actions, terminal);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, argv[0].c_str(), &actions, nullptr,
                                        Pointers(argv).data(), Pointers(environment).data());
        posix_spawn_file_actions_destroy(&actions);
        close(terminal);
        EXPECT_EQ(spawned, 0);
        if (spawned == 0) run.output = ReadUntilClosed(master);
        close(master);
        int status = 0;
        if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
            run.code = WEXITSTATUS(status);
        return run;
    }

    std::string Log() const {
        return zqtest::OnlySessionLog(runtime.path + "/state/zq5310-update/logs");
    }

    void ForgetLogs() const {
        std::error_code ignored;
        std::filesystem::remove_all(runtime.path + "/state/zq5310-update/logs", ignored);
    }

    static void ExpectNoPayload(const std::string& text, const char* where) {
        for (const std::string& payload : kPayloads)
            EXPECT_EQ(text.find(payload), std::string::npos)
                << where << " holds " << ::testing::PrintToString(payload) << ":\n"
                << ::testing::PrintToString(text);
    }

    // The log is plain lines: nothing but printable text and line ends.
    static void ExpectPlainLog(const std::string& log) {
        EXPECT_FALSE(log.empty());
        for (std::size_t i = 0; i < log.size(); ++i) {
            const auto byte = static_cast<unsigned char>(log[i]);
            const bool c1 = byte == 0xC2 && i + 1 < log.size() &&
                            static_cast<unsigned char>(log[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(log[i + 1]) <= 0x9F;
            EXPECT_TRUE((byte >= 0x20 && byte != 0x7F && !c1) || byte == '\n')
                << "byte " << static_cast<int>(byte) << " at " << i;
        }
    }

    TempFolder ports;
    TempFolder runtime;
    std::vector<std::unique_ptr<sim::VirtualRadio>> radios;

  private:
    static std::vector<char*> Pointers(const std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
        pointers.push_back(nullptr);
        return pointers;
    }

    // Until the program's last holder of the terminal is gone (EIO).
    static std::string ReadUntilClosed(int master) {
        std::string output;
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) return output;
            output.append(chunk, static_cast<std::size_t>(n));
        }
        ADD_FAILURE() << "the program did not end:\n" << output;
        return output;
    }
};

// Left out by the search, each said with its controls visible; the radio
// beside them is found and checked as if they were not there.
TEST_F(DeviceTextEndToEnd, TheSearchLeavesHostileTextsOutAndSaysSo) {
    AddRadio(kTitle, 3);
    AddRadio("ZQ-5310 00000001 A", 4);
    AddRadio(kFalseLine, 5);
    AddRadio(kClear, 6);
    AddRadio(kC1, 7);
    AddRadio(kNotUtf8, 8);
    const ProgramRun run = RunProgram({"--check"});
    EXPECT_EQ(run.code, kExitDone) << run.output;
    ExpectNoPayload(run.output, "the terminal");
    const std::string shown[] = {
        "COM3 is not taken for a radio: its device text \"ZQ-5310 \\x1b]0;TITLE\\x07 A\" holds "
        "control characters.",
        "COM5 is not taken for a radio: its device text \"ZQ-5310 \\x0dFirmware updating is "
        "completed.\\x1b[K A\" holds control characters.",
        "COM6 is not taken for a radio: its device text \"ZQ-5310 0000\\x1b[2J0001 A\"",
        "COM7 is not taken for a radio: its device text \"ZQ-5310 00\\xc2\\x9b2J01 A\"",
        "COM8 is not taken for a radio: its device text \"ZQ-5310 \\xff\\xfe A\" is not UTF-8.",
        "Found 1 radio: 00000001 on COM4.",
    };
    const std::string log = Log();
    for (const std::string& sentence : shown) {
        EXPECT_NE(run.output.find(sentence), std::string::npos) << sentence << "\n" << run.output;
        if (sentence.rfind("Found", 0) != 0) {
            EXPECT_NE(log.find(sentence), std::string::npos) << sentence << "\n" << log;
        }
    }
    ExpectNoPayload(log, "the log");
    ExpectPlainLog(log);
}

// Two real radios among them: the list of those connected names only the two.
TEST_F(DeviceTextEndToEnd, TheConnectedListNamesOnlyRealRadios) {
    AddRadio(kTitle, 3);
    AddRadio("ZQ-5310 00000001 A", 4);
    AddRadio(kClear, 5);
    AddRadio("ZQ-5310 00000002 A", 6);
    const ProgramRun look = RunProgram({"--check"});
    EXPECT_EQ(look.code, kExitSeveralRadios) << look.output;
    EXPECT_NE(look.output.find("Connected: 00000001 on COM4, 00000002 on COM6."), std::string::npos)
        << look.output;
    ExpectNoPayload(look.output, "the terminal");
    // The single radio's flow says so with the screen that ends the search.
    ForgetLogs();
    const ProgramRun update = RunProgram({"--yes"});
    EXPECT_EQ(update.code, kExitSeveralRadios) << update.output;
    EXPECT_NE(update.output.find("COM3 is not taken for a radio: its device text \"ZQ-5310 "
                                 "\\x1b]0;TITLE\\x07 A\" holds control characters. The device "
                                 "on COM5"),
              std::string::npos)
        << update.output;
    ExpectNoPayload(update.output, "the terminal");
    const std::string log = Log();
    ExpectNoPayload(log, "the log");
    ExpectPlainLog(log);
}

// A port named by hand is taken whatever its text, which stays the radio's
// identity; every place that names it shows the text made visible.
TEST_F(DeviceTextEndToEnd, APortNamedByHandShowsItsTextVisiblyEverywhere) {
    struct PortCase {
        const std::string& text;
        const char* serialShown;
    };
    const PortCase cases[] = {
        {kTitle, "\\x1b]0;TITLE\\x07"},
        {kFalseLine, "\\x0dFirmware updating is completed.\\x1b[K"},
        {kClear, "0000\\x1b[2J0001"},
    };
    int port = 3;
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.serialShown);
        radios.clear();
        ForgetLogs();
        AddRadio(c.text, port, sim::FlashPreset::kBlank);
        const ProgramRun look = RunProgram({"--port", std::to_string(port), "--check"});
        EXPECT_EQ(look.code, 1) << look.output;
        ExpectNoPayload(look.output, "the terminal");
        EXPECT_NE(look.output.find(std::string("Found 1 radio: ") + c.serialShown),
                  std::string::npos)
            << look.output;
        const std::string header =
            std::string("ZQ-5310 ") + c.serialShown + " A on COM" + std::to_string(port) + ":";
        EXPECT_NE(look.output.find(header), std::string::npos) << header << "\n" << look.output;
        ForgetLogs();
        // An update writes area 5, with its progress on the terminal.
        const ProgramRun update = RunProgram({"--port", std::to_string(port), "--yes"});
        EXPECT_EQ(update.code, kExitDone) << update.output;
        ExpectNoPayload(update.output, "the terminal");
        const std::string log = Log();
        ExpectNoPayload(log, "the log");
        ExpectPlainLog(log);
        EXPECT_NE(log.find(c.serialShown), std::string::npos) << log;
        ++port;
    }
}

}  // namespace
