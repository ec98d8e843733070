// The window's CPU time and how long its event loop is held: 10 s on the
// caution screen, 10 s on the plan's question, and over the paced update of
// area 3, with the real windows, sequence and port search against a virtual
// radio that runs in a child process (so its CPU time is not counted). Run it
// under Xvfb or with QT_QPA_PLATFORM=offscreen.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "app/FlowDoors.h"
#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "app/clsEnviron.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

constexpr int kMeasureMs = 10000;
constexpr int kSettleMs = 1000;
constexpr int kScreenWaitMs = 120000;
constexpr int kProbeMs = 10;
constexpr int kScreenPlan = 4;
constexpr int kScreenDone = 11;
constexpr int kPort = 21;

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

// A timer that notes how late it fires: the longest time the loop was held.
// On a loaded machine the thread may also wait for a core, so it notes too
// the most CPU time the window's thread spent between two firings, which is
// what the window itself held the loop for.
class LatenessProbe {
  public:
    LatenessProbe() {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kProbeMs);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 ns = clock.nsecsElapsed();
            clock.restart();
            longestMs = std::max(longestMs, static_cast<double>(ns) / 1e6 - kProbeMs);
            const double cpu = ThreadCpuMs();
            busiestMs = std::max(busiestMs, cpu - lastCpuMs);
            lastCpuMs = cpu;
            ++fired;
        });
    }
    void Start() {
        longestMs = 0;
        busiestMs = 0;
        fired = 0;
        lastCpuMs = ThreadCpuMs();
        clock.start();
        timer.start();
    }
    void Stop() { timer.stop(); }
    double longestMs = 0;
    double busiestMs = 0;
    long fired = 0;

  private:
    QTimer timer;
    QElapsedTimer clock;
    double lastCpuMs = 0;
};

// The radio lives in a child until the parent closes the pipe.
pid_t StartRadioChild(const std::string& ports) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t pid = fork();
    if (pid != 0) {
        close(ready[1]);
        char byte = 0;
        const bool ok = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
        return ok ? pid : -1;
    }
    close(ready[0]);
    sim::RadioConfig config;
    config.portsFolder = ports;
    config.port = kPort;
    config.paced = true;
    config.blockWriteMs = 0;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts[2] = "1.20-E01";
    sim::VirtualRadio radio(config);
    const char answer = radio.Start() ? 'y' : 'n';
    [[maybe_unused]] const ssize_t n = write(ready[1], &answer, 1);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
    radio.Stop();
    _exit(0);
}

void Report(const char* what, double cpu, double wallMs) {
    std::printf("%-34s CPU %7.3f s over %6.1f s = %6.2f %% of a core\n", what, cpu, wallMs / 1000.0,
                cpu * 100000.0 / wallMs);
}

}  // namespace

int main(int argc, char** argv) {
    char portsTemplate[] = "/tmp/zq-window-bench-XXXXXX";
    char lockTemplate[] = "/tmp/zq-window-bench-lock-XXXXXX";
    if (mkdtemp(portsTemplate) == nullptr || mkdtemp(lockTemplate) == nullptr) return 1;
    setenv("ZQ5310_PORTS", portsTemplate, 1);
    const pid_t child = StartRadioChild(portsTemplate);
    if (child < 0) {
        std::printf("the virtual radio did not start\n");
        return 1;
    }

    int status = 0;
    {
        QApplication app(argc, argv);
        clsEnviron environment("window bench", lockTemplate);
        clsGTex texts;
        AttachBuiltInOverlay(texts);
        TForm1::Parts parts;
        parts.seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>();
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
        RunFor(kMeasureMs);
        Report("caution screen", CpuSeconds() - cpu, static_cast<double>(wall.elapsed()));

        opening.btOK->click();
        if (!RunUntil([&] { return form.CurrentScreen() == 1; }, kScreenWaitMs)) status = 2;
        form.Button_Start->click();
        if (status == 0 &&
            !RunUntil([&] { return form.CurrentScreen() == kScreenPlan; }, kScreenWaitMs))
            status = 3;
        if (status == 0) {
            RunFor(kSettleMs);
            cpu = CpuSeconds();
            wall.restart();
            RunFor(kMeasureMs);
            Report("plan question", CpuSeconds() - cpu, static_cast<double>(wall.elapsed()));

            LatenessProbe probe;
            probe.Start();
            cpu = CpuSeconds();
            wall.restart();
            form.Button_Start->click();
            if (!RunUntil([&] { return form.CurrentScreen() == kScreenDone; }, kScreenWaitMs))
                status = 4;
            const double wallMs = static_cast<double>(wall.elapsed());
            probe.Stop();
            Report("area 3 paced update (with probe)", CpuSeconds() - cpu, wallMs);
            std::printf(
                "event loop held at most %.1f ms during the update (%ld probes every %d ms)\n",
                probe.longestMs, probe.fired, kProbeMs);
            std::printf("most CPU of the window's thread between two probes %.1f ms\n",
                        probe.busiestMs);
        }
        if (status != 0) std::printf("stuck on screen %d\n", form.CurrentScreen());
        form.SetOpeningForm(nullptr);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    rmdir(lockTemplate);
    rmdir(portsTemplate);
    return status;
}
