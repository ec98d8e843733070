// A five-area update (or area 3 alone with "quick") against the virtual radio
// paced at 38400 baud with no flash write time, driven as the front ends
// drive it: the driver thread hands one Step() to the event loop's thread,
// then sleeps until the radio's bytes or the sequence's next deadline. Prints
// the total time against the line time of what the updater sent, the radio's
// answers it waited for and the waits the protocol prescribes, their ratio,
// and how long the line waited on the updater after each of those answers. With "tick" the driver
// steps every millisecond instead, as it did before it learnt to wait. With
// "--trace" the run keeps a session log with the byte trace in a temporary
// state folder, as the programs do with --trace, to compare with a run without.
// With "--latency-timer-ms N" the radio's bytes reach the updater as through a
// USB serial adapter with that latency timer; "adapters" runs the update at
// 0, 1 and 16 ms and ends with the time of each and the updater's own share:
// the time the line waited on the updater after the adapter had delivered.
// "cli [COMMAND [ARG...]]" runs area 3 in process for the protocol's waits,
// then the built terminal program as a process of its own over the same floor,
// and the command given after it (the program of another architecture under
// its emulator, say) as well.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "bench/CliProcessRun.h"
#include "bench/RealTimeDriving.h"
#include "flow/FlowDoors.h"
#include "flow/clsSessionLog.h"
#include "flow/thrProg.h"
#include "sequence/CommSeqLink.h"
#include "sequence/WriteTimeEstimate.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 38400.0;
constexpr double kWritePauseMs = 300.0;
constexpr double kDrainMs = 100.0;
constexpr int64_t kRestartLookUs = 1000;
constexpr int64_t kFixedTickUs = 1000;
constexpr size_t kMaxCodes = 16;

// One run of the sequence, ticked by the driver thread on the event loop.
class UpdateRun : public QObject {
  public:
    // A log, when given, sees every step and byte, as a front end's flow and link show them.
    UpdateRun(sim::VirtualRadio& r, bool everyMs, clsSessionLog* l)
        : radio(r), fixedTick(everyMs), log(l), seq(SystemTickClock(), &link) {
        link.SetObserver(log);
        for (int i = 0; i < 3; ++i) seq.Step();
        seq.SetPortNumber(radio.Port());
        seq.Start();
    }

    WakePlan Tick() {
        if (done) return WakePlan{};
        if (restartSince) {
            if (radio.Report().restarts <= restartsBefore || !radio.IsOnline())
                return WakePlan::After(kRestartLookUs);
            restartMs += Ms(Clock::now() - *restartSince);
            restartSince.reset();
            seq.SetPortNumber(radio.Port());
            seq.Start();
        }
        const int code = seq.Step();
        if (DrainBegan()) ++drains;
        if (log != nullptr) log->Stepped(seq, code);
        if (code != 0) OnCode(code);
        if (done) return WakePlan{};
        // Waiting for the restart, the sequence has no deadline of its own:
        // the search for the radio is ours.
        if (restartSince) return WakePlan::After(kRestartLookUs);
        return fixedTick ? WakePlan::After(kFixedTickUs) : seq.NextWake();
    }

    std::vector<int> codes;
    int drains = 0;
    int areas = 0;
    double resetWaitMs = 0;
    double restartMs = 0;

  private:
    // The step began an input drain: its pause alone holds the sequence.
    bool DrainBegan() {
        clsMainSeq& s = seq.Get();
        const int state = s.State();
        const bool drainingState = state == kStComOpen || state == kStComOpenRetry ||
                                   state == kStLinesOn || state == kStSelectSetup ||
                                   state == kStWriteSetup;
        return drainingState && s.InputWanted() == 0 &&
               s.NextDeadlineMs() == static_cast<int>(kDrainMs);
    }

    void OnCode(int code) {
        seq.ClearError();
        codes.push_back(code);
        if (code >= kEventArea1Begins && code <= kEventArea5Begins) {
            ++areas;
            resetWaitMs += AreaParamsOf(code - kEventArea1Begins + 1).resetWaitMs;
        }
        if (code == kEventRestart) {
            restartSince = Clock::now();
        } else {
            restartsBefore = radio.Report().restarts;
            if (code == kEventUpdatePlan) seq.Start();
        }
        if ((code < kFirstEventCode || code == kEventFinished) || codes.size() >= kMaxCodes) {
            done = true;
            QCoreApplication::quit();
        }
    }

    sim::VirtualRadio& radio;
    const bool fixedTick;
    clsSessionLog* log;
    CommSeqLink link;  // outlives the sequence that borrows it
    SequenceBehindDoor<clsMainSeq> seq;
    bool done = false;
    int restartsBefore = 0;
    std::optional<Clock::time_point> restartSince;
};

struct Settings {
    bool quick = false;
    bool everyMs = false;  // "tick": the old loop, a step and a 1-ms sleep, for comparison
    bool trace = false;
    int latencyTimerMs = 0;
};

struct Figures {
    bool ok = false;
    double totalMs = 0;
    double updaterMs = 0;        // the line waiting on the updater after a delivery
    double protocolWaitsMs = 0;  // the prescribed waits and the radio's restart
};

Figures RunOnce(const Settings& settings) {
    const bool quick = settings.quick;
    const bool everyMs = settings.everyMs;
    const bool trace = settings.trace;
    Figures figures;
    QTemporaryDir state;
    std::optional<clsSessionLog> log;
    if (trace) {
        log.emplace(clsSessionLog::Options{state.path().toStdString(), "bench_seq_update", true});
        if (!state.isValid() || !log->Open()) {
            std::printf("session log: %s\n", log->Problem().c_str());
            return figures;
        }
    }

    bench::PortsFolder ports;
    sim::RadioConfig config;
    config.flash = sim::AllAreas(quick ? sim::FlashPreset::kImages : sim::FlashPreset::kBlank);
    if (quick) config.versionTexts[2] = "1.20-E01";
    config.portsFolder = ports.Path();
    config.port = 21;
    config.paced = true;
    config.blockWriteMs = 0;
    config.latencyTimerMs = settings.latencyTimerMs;
    sim::VirtualRadio radio(config);
    if (!radio.Start()) {
        std::printf("radio: %s\n", radio.LastError().c_str());
        return figures;
    }
    const auto begin = Clock::now();
    UpdateRun run(radio, everyMs, log ? &*log : nullptr);
    {
        thrProg driver(run, [&run] { return run.Tick(); });
        QCoreApplication::exec();
        driver.StopAndJoin();
    }
    if (log) log->End("bench over");
    const double totalMs = Ms(Clock::now() - begin);
    const sim::RadioReport report = radio.Report();
    radio.Stop();

    const double drainMs = run.drains * kDrainMs;
    const double lineMs = static_cast<double>(report.bytesReceived) * kBitsPerByte / kBaud * 1000.0;
    const double waitsMs = run.resetWaitMs + drainMs + run.areas * kWritePauseMs;
    const double answersMs = report.answerTotalUs / 1000.0;
    const double floorMs = lineMs + answersMs + waitsMs + run.restartMs;
    std::printf(
        "%s update at 38400 baud, paced radio, flash time 0, %s%s, adapter latency "
        "timer %d ms\n",
        quick ? "Area 3" : "Five-area",
        everyMs ? "a step every millisecond" : "driver loop on wake-ups",
        trace ? ", session log with the byte trace" : "", settings.latencyTimerMs);
    std::printf("codes:");
    for (int c : run.codes) std::printf(" %d", c);
    std::printf("\n");
    std::printf("bytes sent by the updater      %10ld\n", report.bytesReceived);
    std::printf("frames                          %10d\n", report.frames);
    std::printf("line time of those bytes        %10.0f ms\n", lineMs);
    std::printf("radio's answers (%5d)         %10.0f ms\n", report.answers, answersMs);
    std::printf("reset waits                     %10.0f ms\n", run.resetWaitMs);
    std::printf("input drains (%3d)              %10.0f ms\n", run.drains, drainMs);
    std::printf("300-ms pauses (%d)               %10.0f ms\n", run.areas,
                run.areas * kWritePauseMs);
    std::printf("radio restart beyond the wait   %10.0f ms\n", run.restartMs);
    std::printf("floor (sum of the above)        %10.0f ms\n", floorMs);
    std::printf("total                           %10.0f ms\n", totalMs);
    std::printf("ratio total / floor             %10.4f\n", totalMs / floorMs);
    WriteTimeEstimate estimate(BuiltInImageRecord);
    int64_t estimatedMs = 0;
    for (int area = quick ? 3 : 1; area <= (quick ? 3 : kAreaCount); ++area)
        estimatedMs += estimate.AreaMs(area);
    // The total also holds the plan's own connection, before the Yes.
    std::printf("the plan's estimate             %10lld ms (total / estimate %.4f)\n",
                static_cast<long long>(estimatedMs), totalMs / static_cast<double>(estimatedMs));
    std::printf("  with a floor that leaves out the radio's answers %.4f\n",
                totalMs / (floorMs - answersMs));
    std::printf("answer to next byte (%5d)     mean %.3f ms, longest %.3f ms\n", report.turnarounds,
                report.turnarounds ? report.turnaroundTotalUs / report.turnarounds / 1000.0 : 0.0,
                report.turnaroundLongestUs / 1000.0);
    std::printf("line waits of 50 ms or more     %10d (the protocol's own pauses), %.0f ms\n",
                report.protocolPauses, report.protocolPauseTotalUs / 1000.0);
    // What the line's own time and its waits do not explain: the port's
    // openings, the radio's restarts and the run's two ends.
    std::printf("line busy or waiting on neither %10.0f ms\n",
                totalMs - lineMs - answersMs - report.turnaroundTotalUs / 1000.0 -
                    report.protocolPauseTotalUs / 1000.0);
    if (log) {
        struct stat info {};
        const long long size =
            stat(log->Path().c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
        std::printf("session log with the trace      %10lld bytes\n", size);
    }
    std::printf("all areas equal the images: %s\n",
                quick ? (radio.AreaEqualsImages(3) ? "area 3 yes" : "area 3 NO")
                      : (radio.AreaEqualsImages(1) && radio.AreaEqualsImages(2) &&
                                 radio.AreaEqualsImages(3) && radio.AreaEqualsImages(4) &&
                                 radio.AreaEqualsImages(5)
                             ? "yes"
                             : "NO"));
    std::printf("\n");
    figures.ok = !run.codes.empty() && run.codes.back() == kEventFinished;
    figures.totalMs = totalMs;
    figures.updaterMs = report.turnaroundTotalUs / 1000.0;
    figures.protocolWaitsMs = waitsMs + run.restartMs;
    return figures;
}

// The same floor for the terminal program as a process: this build's, then `other`.
int CompareProcesses(const std::vector<std::string>& other) {
    Settings settings;
    settings.quick = true;
    const Figures inProcess = RunOnce(settings);
    if (!inProcess.ok) return 1;
#ifdef ZQ_CLI_EXECUTABLE
    std::vector<std::string> commands[] = {{ZQ_CLI_EXECUTABLE}, other};
#else
    std::vector<std::string> commands[] = {{}, other};
#endif
    double startToEnd[2] = {0, 0};
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        if (commands[i].empty()) continue;
        std::string name;
        for (const std::string& a : commands[i]) name += (name.empty() ? "" : " ") + a;
        const bench::CliRun run = bench::RunCliArea3(commands[i]);
        bench::PrintCliRun(name, run, inProcess.protocolWaitsMs);
        startToEnd[i] = run.startToEndMs;
        ok = ok && run.exitCode == 0 && run.areaEqual;
    }
    if (startToEnd[0] > 0 && startToEnd[1] > 0)
        std::printf("the given command over this build's program: %.0f ms\n",
                    startToEnd[1] - startToEnd[0]);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "cli") == 0)
        return CompareProcesses(std::vector<std::string>(argv + 2, argv + argc));
    Settings settings;
    bool adapters = false;
    for (int i = 1; i < argc; ++i) {
        settings.quick = settings.quick || std::strcmp(argv[i], "quick") == 0;
        settings.everyMs = settings.everyMs || std::strcmp(argv[i], "tick") == 0;
        settings.trace = settings.trace || std::strcmp(argv[i], "--trace") == 0;
        adapters = adapters || std::strcmp(argv[i], "adapters") == 0;
        if (std::strcmp(argv[i], "--latency-timer-ms") == 0 && i + 1 < argc)
            settings.latencyTimerMs = std::atoi(argv[++i]);
    }
    if (!adapters) return RunOnce(settings).ok ? 0 : 1;

    constexpr int kTimers[] = {0, 1, 16};
    Figures figures[std::size(kTimers)];
    for (size_t i = 0; i < std::size(kTimers); ++i) {
        settings.latencyTimerMs = kTimers[i];
        figures[i] = RunOnce(settings);
    }
    std::printf("%s update behind a USB serial adapter\n", settings.quick ? "Area 3" : "Five-area");
    std::printf("latency timer   total      the updater's own share   completed\n");
    for (size_t i = 0; i < std::size(kTimers); ++i)
        std::printf("%5d ms   %9.1f s   %9.2f s  %5.2f %%        %s\n", kTimers[i],
                    figures[i].totalMs / 1000.0, figures[i].updaterMs / 1000.0,
                    100.0 * figures[i].updaterMs / figures[i].totalMs,
                    figures[i].ok ? "yes" : "NO");
    return 0;
}
