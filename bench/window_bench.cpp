// The window's CPU time and how long its event loop is held: 10 s on the
// caution screen, 10 s on the plan's question, and over the paced update of
// area 3, with the real windows, sequence and port search against a virtual
// radio that runs in a child process (so its CPU time is not counted). Run it
// under Xvfb or with QT_QPA_PLATFORM=offscreen.
//
// "disk": whether the window waits on the disk. A whole update (five areas,
// unpaced radio) in a private state folder, with the record's lock held by
// another process for 3 s from the start of the update (so across the save
// before the first area's select), once as it is and once again under strace
// with every fsync and fdatasync delayed by 500 ms.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "flow/FlowDoors.h"
#include "flow/Screens.h"
#include "flow/clsEnviron.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

extern char** environ;

namespace {

constexpr int kMeasureMs = 10000;
constexpr int kSettleMs = 1000;
constexpr int kScreenWaitMs = 120000;
constexpr int kWholeUpdateWaitMs = 900000;
constexpr int kProbeMs = 10;
constexpr double kHoldLimitMs = 20.0;
constexpr int kLockHoldMs = 3000;
constexpr int kPort = 21;
constexpr const char* kDelayedMode = "disk-delayed";

// What a run measures and how its radio behaves.
struct Mode {
    bool disk = false;     // whole update, private state, the record's lock held
    bool delayed = false;  // running under strace with every fsync delayed
};

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RunFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        RunFor(20);
    }
    return true;
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The calling thread's time on a core and time waiting for one, from the
// scheduler's own count; {0, 0} where the kernel keeps none.
struct SchedulerTimes {
    double runMs = 0;
    double waitMs = 0;
};

SchedulerTimes ThreadSchedulerTimes() {
    SchedulerTimes times;
    std::ifstream stat("/proc/thread-self/schedstat");
    long long runNs = 0;
    long long waitNs = 0;
    if (stat >> runNs >> waitNs) {
        times.runMs = static_cast<double>(runNs) / 1e6;
        times.waitMs = static_cast<double>(waitNs) / 1e6;
    }
    return times;
}

// A timer that notes how late it fires: the longest time the loop was held.
// On a loaded machine the thread may also wait for a core, so it notes too
// the most CPU time the window's thread spent between two firings, which is
// what the window itself held the loop for, and the longest the thread was
// neither running nor waiting for a core past the firing's due time: blocked
// in a call, such as one that waits on the disk or on a lock.
class LatenessProbe {
  public:
    LatenessProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kProbeMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 ns = clock.nsecsElapsed();
            clock.restart();
            const double lateMs = static_cast<double>(ns) / 1e6 - kProbeMs;
            if (lateMs > longestMs) {
                longestMs = lateMs;
                longestAtMs = static_cast<double>(sinceStart.elapsed());
                longestOnScreen = screen ? screen() : -1;
            }
            if (lateMs > kHoldLimitMs) ++heldOverLimit;
            const double cpu = ThreadCpuMs();
            busiestMs = std::max(busiestMs, cpu - lastCpuMs);
            if (cpu - lastCpuMs > kHoldLimitMs) ++busyOverLimit;
            lastCpuMs = cpu;
            const SchedulerTimes times = ThreadSchedulerTimes();
            const double blockedMs = static_cast<double>(ns) / 1e6 - kProbeMs -
                                     (times.runMs - lastTimes.runMs) -
                                     (times.waitMs - lastTimes.waitMs);
            longestBlockedMs = std::max(longestBlockedMs, blockedMs);
            if (blockedMs > kHoldLimitMs) ++blockedOverLimit;
            lastTimes = times;
            ++fired;
        });
    }
    void Start() {
        longestMs = 0;
        busiestMs = 0;
        fired = 0;
        heldOverLimit = 0;
        busyOverLimit = 0;
        longestBlockedMs = 0;
        blockedOverLimit = 0;
        lastCpuMs = ThreadCpuMs();
        lastTimes = ThreadSchedulerTimes();
        sinceStart.start();
        clock.start();
        timer.start();
    }
    void Stop() { timer.stop(); }
    std::function<int()> screen;  // the screen shown, to say where the longest hold was
    double longestMs = 0;
    double longestAtMs = 0;
    int longestOnScreen = -1;
    double busiestMs = 0;
    long fired = 0;
    long heldOverLimit = 0;  // firings later than the limit
    long busyOverLimit = 0;  // gaps in which the thread's own CPU passed the limit
    double longestBlockedMs = 0;
    long blockedOverLimit = 0;

  private:
    QTimer timer;
    QElapsedTimer clock;
    QElapsedTimer sinceStart;
    double lastCpuMs = 0;
    SchedulerTimes lastTimes;
};

// The radio lives in a child until the parent closes the pipe.
// Forks a child that runs `child(readyFd)` and ends; the child says through
// SayReady whether it set itself up. Returns the child once it has said yes.
template <class Child>
pid_t ForkWhenReady(Child child) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        child(ready[1]);
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    const bool ok = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
    return ok ? pid : -1;
}

void SayReady(int readyFd, bool ok) {
    const char answer = ok ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = write(readyFd, &answer, 1);
}

void RunRadio(int readyFd, const std::string& ports, const Mode& mode) {
    sim::RadioConfig config;
    config.portsFolder = ports;
    config.port = kPort;
    config.blockWriteMs = 0;
    if (mode.disk) {
        // Blank flash: every area is written.
        config.paced = false;
        config.flash = sim::AllAreas(sim::FlashPreset::kBlank);
    } else {
        config.paced = true;
        config.flash = sim::AllAreas(sim::FlashPreset::kImages);
        config.versionTexts[2] = "1.20-E01";
    }
    sim::VirtualRadio radio(config);
    SayReady(readyFd, radio.Start());
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
    radio.Stop();
}

pid_t StartRadioChild(const std::string& ports, const Mode& mode) {
    return ForkWhenReady([&](int readyFd) { RunRadio(readyFd, ports, mode); });
}

// Another process that takes the record's lock as a second run of the
// program would, and keeps it for `holdMs`. Returns once the lock is held.
pid_t HoldLockInChild(const std::string& lockPath, int holdMs) {
    return ForkWhenReady([&](int readyFd) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        const bool held = fd >= 0 && flock(fd, LOCK_EX) == 0;
        SayReady(readyFd, held);
        if (!held) _exit(1);
        timespec hold{holdMs / 1000, static_cast<long>(holdMs % 1000) * 1000000L};
        while (nanosleep(&hold, &hold) != 0 && errno == EINTR) {
        }
    });
}

// A private HOME whose state folder exists as the program makes it, so that
// its lock file can be taken before the program first saves there.
struct PrivateState {
    std::string home;
    std::string lockPath;
};

bool MakePrivateState(PrivateState& state) {
    char homeTemplate[] = "/tmp/zq-window-bench-home-XXXXXX";
    if (mkdtemp(homeTemplate) == nullptr) return false;
    state.home = homeTemplate;
    const std::string xdg = state.home + "/state";
    const std::string folder = xdg + "/zq5310-update";
    if (mkdir(xdg.c_str(), 0700) != 0 || mkdir(folder.c_str(), 0700) != 0) return false;
    setenv("HOME", state.home.c_str(), 1);
    setenv("XDG_STATE_HOME", xdg.c_str(), 1);
    state.lockPath = folder + "/.unfinished-areas.lock";
    return true;
}

void Report(const char* what, double cpu, double wallMs) {
    std::printf("%-34s CPU %7.3f s over %6.1f s = %6.2f %% of a core\n", what, cpu, wallMs / 1000.0,
                cpu * 100000.0 / wallMs);
}

void ReportProbe(const LatenessProbe& probe) {
    std::printf("event loop held at most %.1f ms during the update (%ld probes every %d ms)\n",
                probe.longestMs, probe.fired, kProbeMs);
    std::printf("the longest hold ended %.1f s into the update, on screen %d\n",
                probe.longestAtMs / 1000.0, probe.longestOnScreen);
    std::printf("holds over %.0f ms: %ld\n", kHoldLimitMs, probe.heldOverLimit);
    std::printf(
        "most CPU of the window's thread between two probes %.1f ms (%ld gaps over %.0f ms)\n",
        probe.busiestMs, probe.busyOverLimit, kHoldLimitMs);
}

void ReportBlocked(const LatenessProbe& probe) {
    std::printf(
        "longest the window's thread was blocked (not running, not waiting for a core) "
        "%.1f ms (%ld gaps over %.0f ms)\n",
        probe.longestBlockedMs, probe.blockedOverLimit, kHoldLimitMs);
}

bool UpdateOver(int screen) {
    return screen >= flow::kScreenCompleted;
}

// Starts the update from the plan's question and measures it to its end.
int MeasureUpdate(TForm1& form, const Mode& mode, const std::string& lockPath) {
    LatenessProbe probe;
    probe.screen = [&form] { return form.CurrentScreen(); };
    probe.Start();
    const double cpu = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    pid_t holder = -1;
    if (mode.disk) {
        holder = HoldLockInChild(lockPath, kLockHoldMs);
        if (holder < 0) std::printf("the record's lock could not be taken by another process\n");
    }
    form.Button_Start->click();
    const bool over = RunUntil([&] { return UpdateOver(form.CurrentScreen()); },
                               mode.disk ? kWholeUpdateWaitMs : kScreenWaitMs);
    const double wallMs = static_cast<double>(wall.elapsed());
    probe.Stop();
    if (holder > 0) waitpid(holder, nullptr, 0);
    Report(mode.disk ? "whole update (with probe)" : "area 3 paced update (with probe)",
           CpuSeconds() - cpu, wallMs);
    ReportProbe(probe);
    ReportBlocked(probe);
    const int screen = form.CurrentScreen();
    std::printf("result: %s (screen %d) after %.1f s\n",
                !over                              ? "did not end"
                : screen == flow::kScreenCompleted ? "updated"
                                                   : "ended without updating",
                screen, wallMs / 1000.0);
    return over && screen == flow::kScreenCompleted ? 0 : 4;
}

int RunWindow(int argc, char** argv, const Mode& mode, const std::string& lockPath) {
    int status = 0;
    QApplication app(argc, argv);
    char lockTemplate[] = "/tmp/zq-window-bench-lock-XXXXXX";
    if (mkdtemp(lockTemplate) == nullptr) return 1;
    {
        clsEnviron environment("window bench", lockTemplate);
        clsGTex texts;
        AttachBuiltInOverlay(texts);
        TForm1::Parts parts;
        auto seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>();
        // As the program keeps it: in the user's state folder, saved off the
        // window's thread.
        if (mode.disk)
            seq->Get().KeepUnfinishedRecord("", [](const std::string& warning) {
                std::printf("record: %s\n", warning.c_str());
            });
        seq->Get().PrepareImagesInBackground();
        parts.seq = std::move(seq);
        parts.portSearch = std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
        parts.beep = [] {};
        TFormOpening opening;
        TForm1 form(environment, texts, std::move(parts));
        opening.SetMainForm(&form);
        form.SetOpeningForm(&opening);
        opening.show();
        std::printf("platform %s\n", QGuiApplication::platformName().toLatin1().constData());

        RunFor(kSettleMs);
        double cpu = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        if (!mode.disk) {
            RunFor(kMeasureMs);
            Report("caution screen", CpuSeconds() - cpu, static_cast<double>(wall.elapsed()));
        }

        opening.btOK->click();
        if (!RunUntil([&] { return form.CurrentScreen() == flow::kScreenConnect; }, kScreenWaitMs))
            status = 2;
        form.Button_Start->click();
        if (status == 0 &&
            !RunUntil([&] { return form.CurrentScreen() == flow::kScreenPlan; }, kScreenWaitMs))
            status = 3;
        if (status == 0) {
            RunFor(kSettleMs);
            if (!mode.disk) {
                cpu = CpuSeconds();
                wall.restart();
                RunFor(kMeasureMs);
                Report("plan question", CpuSeconds() - cpu, static_cast<double>(wall.elapsed()));
            }
            status = MeasureUpdate(form, mode, lockPath);
        }
        if (status != 0) std::printf("stuck on screen %d\n", form.CurrentScreen());
        form.SetOpeningForm(nullptr);
    }
    rmdir(lockTemplate);
    return status;
}

// Runs this program again in "disk-delayed" mode under strace, which delays
// every fsync and fdatasync of it and its threads by 500 ms.
int RunDelayedUnderStrace(const char* argv0) {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return 1;
    self[length] = '\0';
    char traceTemplate[] = "/tmp/zq-window-bench-trace-XXXXXX";
    const int traceFd = mkstemp(traceTemplate);
    if (traceFd < 0) return 1;
    close(traceFd);
    std::vector<std::string> words{"strace", "-f",
                                   "-qq",    "--seccomp-bpf",
                                   "-e",     "signal=none",
                                   "-o",     traceTemplate,
                                   "-e",     "trace=fsync,fdatasync",
                                   "-e",     "inject=fsync:delay_enter=500000",
                                   "-e",     "inject=fdatasync:delay_enter=500000",
                                   self,     kDelayedMode};
    std::vector<char*> args;
    for (std::string& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    // The leak check of a sanitized build cannot run under ptrace.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string(asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0";
    setenv("ASAN_OPTIONS", noLeakCheck.c_str(), 1);
    std::fflush(stdout);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "strace", nullptr, nullptr, args.data(), environ) != 0) {
        std::printf("%s: strace is not installed: the run with every fsync delayed is skipped\n",
                    argv0);
        unlink(traceTemplate);
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream trace(traceTemplate);
    long delayed = 0;
    for (std::string line; std::getline(trace, line);)
        if (line.find("(DELAYED)") != std::string::npos) ++delayed;
    unlink(traceTemplate);
    std::printf("fsync and fdatasync calls delayed by 500 ms: %ld\n", delayed);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Each figure is out even if the process ends abruptly.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    Mode mode;
    const std::string modeName = argc > 1 ? argv[1] : "";
    mode.delayed = modeName == kDelayedMode;
    mode.disk = mode.delayed || modeName == "disk";
    if (!modeName.empty() && !mode.disk) {
        std::printf("usage: %s [disk]\n", argv[0]);
        return 1;
    }

    PrivateState state;
    if (mode.disk && !MakePrivateState(state)) {
        std::printf("cannot make a private state folder\n");
        return 1;
    }
    char portsTemplate[] = "/tmp/zq-window-bench-XXXXXX";
    if (mkdtemp(portsTemplate) == nullptr) return 1;
    setenv("ZQ5310_PORTS", portsTemplate, 1);
    const pid_t child = StartRadioChild(portsTemplate, mode);
    if (child < 0) {
        std::printf("the virtual radio did not start\n");
        return 1;
    }
    if (mode.disk)
        std::printf(
            "\n== whole update, the record's lock held 3 s by another process, fsync %s ==\n",
            mode.delayed ? "delayed 500 ms" : "as it is");

    const int status = RunWindow(argc, argv, mode, state.lockPath);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    rmdir(portsTemplate);
    if (mode.disk) std::filesystem::remove_all(state.home);
    if (mode.disk && !mode.delayed) {
        const int delayedStatus = RunDelayedUnderStrace(argv[0]);
        return status != 0 ? status : delayedStatus;
    }
    return status;
}
