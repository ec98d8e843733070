// The terminal front end updating several radios at once against one radio
// alone: the real program (zq5310-update-cli --yes, and --all --yes) against
// virtual radios paced at 38400 baud, area 3 to write on each ("quick"), or all
// five areas ("full"). Prints each run's wall time, the program's CPU time and
// the ratio of three radios to one.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/VirtualRadio.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Owns one temporary folder for its scope. When mkdtemp fails, path stays empty.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/zq-bench-multi-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        if (mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~Folder() {
        // With an error_code, remove_all reports file system errors there instead of throwing; an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The defaults stand for a run that did not happen: wall time 0 and exit code -1. The same -1 also
// marks a program ended by a signal.
struct Outcome {
    double wallMs = 0;
    double cpuMs = 0;
    int exitCode = -1;
    bool flashesEqual = false;
};

// Joins the two parts of a timeval: 2 s and 500000 us give 2500.0 ms.
double Ms(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
}

// Runs the program with `args`, its output thrown away; the CPU time is its own.
bool RunProgram(const std::vector<std::string>& args, const std::string& ports,
                const std::string& runtime, Outcome& outcome) {
    // This is the child's whole environment; nothing is inherited from the shell that started the
    // bench. The char pointers gathered next point into these strings, so the vector must stay
    // alive and unchanged until the spawn.
    std::vector<std::string> env = {"ZQ5310_PORTS=" + ports, "XDG_RUNTIME_DIR=" + runtime,
                                    "XDG_STATE_HOME=" + runtime + "/state", "NO_COLOR=1"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore = {ZQ_CLI_EXECUTABLE};
    // All arguments go in before any pointer is taken, because a growing vector may move its
    // strings and leave argv dangling.
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Only standard input and output are redirected. Standard error stays the bench's own, so the
    // program's complaints there remain visible.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The clock starts before the spawn and is read after the child is reaped, so the wall time
    // includes process start and exit.
    const auto begin = Clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. The caller's outcome keeps its defaults here.
    if (spawned != 0) return false;
    int status = 0;
    rusage usage{};
    // wait4 reaps exactly this child and gives its usage alone, so earlier runs do not add to the
    // CPU figure.
    if (wait4(pid, &status, 0, &usage) != pid) return false;
    outcome.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    outcome.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

// The two folders are declared before the shelf, so the radios are destroyed first and their
// folder is removed last. A radio that fails to start ends the measurement with a default Outcome.
Outcome Measure(int radios, bool all, bool full) {
    Folder ports;
    Folder runtime;
    std::vector<std::unique_ptr<sim::VirtualRadio>> shelf;
    for (int i = 0; i < radios; ++i) {
        sim::RadioConfig config;
        config.portsFolder = ports.path;
        // Three radios get 11, 12 and 13 here and 21, 22 and 23 for the restart. The two ranges
        // stay apart up to ten radios.
        config.port = 11 + i;
        config.restartPort = 21 + i;
        config.deviceText = sim::DeviceTextForSerial("BENCH00" + std::to_string(i + 1));
        config.paced = true;
        config.flash = sim::AllAreas(full ? sim::FlashPreset::kBlank : sim::FlashPreset::kImages);
        // The array counts from 0, so index 2 is area 3, while AreaEqualsImages below counts areas
        // from 1.
        if (!full) config.versionTexts[2] = "1.20-E01";
        shelf.push_back(std::make_unique<sim::VirtualRadio>(config));
        if (!shelf.back()->Start()) {
            std::printf("radio: %s\n", shelf.back()->LastError().c_str());
            return {};
        }
    }
    Outcome outcome;
    std::vector<std::string> args = {"--yes"};
    if (all) args.push_back("--all");
    if (!RunProgram(args, ports.path, runtime.path, outcome))
        std::printf("cannot run the program\n");
    // Starts true because the loop can only turn it false. All areas of each radio are compared
    // even in a quick run, so a change to an area that was not due would show too.
    outcome.flashesEqual = true;
    for (const auto& radio : shelf)
        for (int area = 1; area <= sim::kAreaCount; ++area)
            outcome.flashesEqual = outcome.flashesEqual && radio->AreaEqualsImages(area);
    return outcome;
}

void Print(const char* name, const Outcome& o) {
    std::printf("%-28s wall %9.0f ms   cpu %7.0f ms   exit %d   flashes %s\n", name, o.wallMs,
                o.cpuMs, o.exitCode, o.flashesEqual ? "equal the images" : "DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
    // Any other first argument, or none, selects the run with area 3 alone.
    const bool full = argc > 1 && std::strcmp(argv[1], "full") == 0;
    std::printf("%s, radios paced at 38400 baud, the shipped program's own clock\n",
                full ? "All five areas" : "Area 3 on each radio");
    const Outcome single = Measure(1, false, full);
    Print("one radio, --yes", single);
    const Outcome singleAll = Measure(1, true, full);
    Print("one radio, --all --yes", singleAll);
    const Outcome three = Measure(3, true, full);
    Print("three radios, --all --yes", three);
    if (single.wallMs > 0) {
        // With 60000 ms for one radio and 61200 ms for three this prints 1.020. A value near 1
        // means the radios were served side by side, near 3 one after another.
        std::printf("ratio three radios / one radio (--yes)   %6.3f\n",
                    three.wallMs / single.wallMs);
        std::printf("ratio three radios / one radio (--all)   %6.3f\n",
                    three.wallMs / singleAll.wallMs);
    }
    return 0;
}
