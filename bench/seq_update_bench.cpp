// A five-area update (or area 3 alone with "quick") against the virtual radio
// paced at 38400 baud with no flash write time, stepped as the window steps:
// one Step(), the queued events, a 1-ms pause. Prints the total time against
// the line time of what the updater sent plus the waits the protocol
// prescribes, and their ratio.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "tests/sequence/SimDriver.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

constexpr double kBitsPerByte = 10.0;
constexpr double kBaud = 38400.0;
constexpr double kWritePauseMs = 300.0;
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "quick") == 0;

    zqtest::PortsFolder ports;
    sim::RadioConfig config;
    config.flash = sim::AllAreas(quick ? sim::FlashPreset::kImages : sim::FlashPreset::kBlank);
    if (quick) config.versionTexts[2] = "1.20-E01";
    config.portsFolder = ports.Path();
    config.port = 21;
    config.paced = true;
    config.blockWriteMs = 0;
    sim::VirtualRadio radio(config);
    if (!radio.Start()) {
        std::printf("radio: %s\n", radio.LastError().c_str());
        return 1;
    }

    double drainMs = 0;
    int drains = 0;
    double restartMs = 0;
    double resetWaitMs = 0;
    int areas = 0;
    std::vector<int> codes;
    const auto begin = Clock::now();
    {
        clsMainSeq seq;
        seq.SetPauseHook([&](uint32_t ms) {
            const auto t0 = Clock::now();
            clsTick wait;
            wait.Start(ms);
            while (wait.Remaining() > 0) {
            }
            drainMs += Ms(Clock::now() - t0);
            ++drains;
        });
        for (int i = 0; i < 3; ++i) seq.Step();
        seq.SetPortNumber(radio.Port());
        seq.Start();
        while (codes.size() < 16) {
            const int restarts = radio.Report().restarts;
            const int code = zqtest::StepUntilCode(seq, 1800000, 1000);
            codes.push_back(code);
            if (code >= kEventArea1Begins && code <= kEventArea5Begins) {
                ++areas;
                resetWaitMs += AreaParamsOf(code - kEventArea1Begins + 1).resetWaitMs;
            }
            if (code == kEventRestart) {
                const auto t0 = Clock::now();
                if (!zqtest::WaitForRestart(radio, restarts, 20000)) break;
                restartMs += Ms(Clock::now() - t0);
                seq.SetPortNumber(radio.Port());
                seq.Start();
            } else if (code == kEventUpdatePlan) {
                seq.Start();
            } else if (code < kFirstEventCode || code == kEventFinished) {
                break;
            }
        }
    }
    const double totalMs = Ms(Clock::now() - begin);
    const sim::RadioReport report = radio.Report();
    radio.Stop();

    const double lineMs = static_cast<double>(report.bytesReceived) * kBitsPerByte / kBaud * 1000.0;
    const double waitsMs = resetWaitMs + drainMs + areas * kWritePauseMs;
    const double floorMs = lineMs + waitsMs + restartMs;
    std::printf("%s update at 38400 baud, paced radio, flash time 0, 1-ms tick\n",
                quick ? "Area 3" : "Five-area");
    std::printf("codes:");
    for (int c : codes) std::printf(" %d", c);
    std::printf("\n");
    std::printf("bytes sent by the updater      %10ld\n", report.bytesReceived);
    std::printf("frames                          %10d\n", report.frames);
    std::printf("line time of those bytes        %10.0f ms\n", lineMs);
    std::printf("reset waits                     %10.0f ms\n", resetWaitMs);
    std::printf("input drains (%3d)              %10.0f ms\n", drains, drainMs);
    std::printf("300-ms pauses (%d)               %10.0f ms\n", areas, areas * kWritePauseMs);
    std::printf("radio restart beyond the wait   %10.0f ms\n", restartMs);
    std::printf("floor (sum of the above)        %10.0f ms\n", floorMs);
    std::printf("total                           %10.0f ms\n", totalMs);
    std::printf("ratio total / floor             %10.3f\n", totalMs / floorMs);
    std::printf("all areas equal the images: %s\n",
                quick ? (radio.AreaEqualsImages(3) ? "area 3 yes" : "area 3 NO")
                      : (radio.AreaEqualsImages(1) && radio.AreaEqualsImages(2) &&
                                 radio.AreaEqualsImages(3) && radio.AreaEqualsImages(4) &&
                                 radio.AreaEqualsImages(5)
                             ? "yes"
                             : "NO"));
    return 0;
}
