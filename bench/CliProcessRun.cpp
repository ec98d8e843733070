// The terminal program as a process of its own writing area 3 to a virtual
// radio of this process, paced as the in-process run's; the radio is this
// machine's own, so that a program under an emulator is timed alone.
#include "bench/CliProcessRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/VirtualRadio.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 38400.0;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/zq-bench-cli-floor-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string path;
};

// When the radio first answered and when it took the final byte, from its
// thread.
class LineMarks {
  public:
    void Seen(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = Clock::now();
        if (!first && event.rfind("identification block", 0) == 0) first = now;
        if (event.rfind("final byte", 0) == 0) last = now;
    }
    std::optional<Clock::time_point> First() const {
        std::lock_guard<std::mutex> lock(mutex);
        return first;
    }
    std::optional<Clock::time_point> Last() const {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }

  private:
    mutable std::mutex mutex;
    std::optional<Clock::time_point> first;
    std::optional<Clock::time_point> last;
};

// The program's whole environment is the bench's, none of this shell's.
std::vector<std::string> Environment(const std::string& ports, const std::string& home) {
    return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME=" + home,
            "XDG_RUNTIME_DIR=" + home,
            "XDG_STATE_HOME=" + home + "/state",
            "ZQ5310_PORTS=" + ports,
            "NO_COLOR=1",
            "LANG=C.UTF-8"};
}

}  // namespace

CliRun RunCliArea3(std::vector<std::string> command) {
    CliRun run;
    Folder ports;
    Folder home;
    sim::RadioConfig config;
    config.portsFolder = ports.path;
    config.port = 21;
    config.paced = true;
    config.blockWriteMs = 0;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[2] = "1.20-E01";
    sim::VirtualRadio radio(config);
    LineMarks marks;
    radio.SetEventSink([&marks](const std::string& line) { marks.Seen(line); });
    if (!radio.Start()) {
        std::printf("radio: %s\n", radio.LastError().c_str());
        return run;
    }

    command.push_back("--yes");
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = Environment(ports.path, home.path);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto begin = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::printf("cannot start %s\n", argv[0]);
        radio.Stop();
        return run;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.startToExitMs = Ms(Clock::now() - begin);
    radio.Stop();
    run.report = radio.Report();
    run.areaEqual = radio.AreaEqualsImages(3);
    if (marks.First() && marks.Last()) {
        run.startToEndMs = Ms(*marks.Last() - begin);
        run.answerToEndMs = Ms(*marks.Last() - *marks.First());
    }
    return run;
}

void PrintCliRun(const std::string& name, const CliRun& run, double protocolWaitsMs) {
    const sim::RadioReport& r = run.report;
    const double sentMs = static_cast<double>(r.bytesReceived) * kBitsPerByte / kBaud * 1000.0;
    const double answersMs = r.answerTotalUs / 1000.0;
    const double floorMs = sentMs + answersMs + protocolWaitsMs;
    std::printf("%s\n", name.c_str());
    std::printf("  exit code %d, area 3 %s the images\n", run.exitCode,
                run.areaEqual ? "equals" : "DIFFERS FROM");
    std::printf("  bytes sent by the program      %10ld\n", r.bytesReceived);
    std::printf("  their line time                %10.0f ms\n", sentMs);
    std::printf("  radio's answers (%5d)        %10.0f ms\n", r.answers, answersMs);
    std::printf(
        "  the protocol's waits           %10.0f ms (the line saw %d of 50 ms or more, %.0f ms)\n",
        protocolWaitsMs, r.protocolPauses, r.protocolPauseTotalUs / 1000.0);
    std::printf("  floor (sum of the above)       %10.0f ms\n", floorMs);
    std::printf(
        "  line waiting on the program    %10.0f ms over %d answers (mean %.3f, longest "
        "%.3f ms)\n",
        r.turnaroundTotalUs / 1000.0, r.turnarounds,
        r.turnarounds ? r.turnaroundTotalUs / r.turnarounds / 1000.0 : 0.0,
        r.turnaroundLongestUs / 1000.0);
    std::printf("  first answer to final byte     %10.0f ms (over the floor %.0f ms, ratio %.4f)\n",
                run.answerToEndMs, run.answerToEndMs - floorMs, run.answerToEndMs / floorMs);
    std::printf("  start to final byte            %10.0f ms (over the floor %.0f ms, ratio %.4f)\n",
                run.startToEndMs, run.startToEndMs - floorMs, run.startToEndMs / floorMs);
    std::printf("  start to exit                  %10.0f ms\n", run.startToExitMs);
}

}  // namespace bench
