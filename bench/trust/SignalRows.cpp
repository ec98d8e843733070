/*
 * Stops the program by a signal while it is writing an area: one row stalls its output first, one
 * has two radios under update, one kills it outright. Each row draws the instant of the fault from
 * the campaign's random numbers before the launch, then polls the radios' reports inside Wait to
 * strike at that instant. Broken promises are gathered as texts and go to Judge with the expected
 * exit code. A plain retry that must exit with 0 follows.
 */
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "bench/trust/AreaInstant.h"
#include "bench/trust/LineGap.h"
#include "bench/trust/Rows.h"
#include "cli/ExitCodes.h"

namespace trust {
namespace {

using Clock = std::chrono::steady_clock;

// The area written while the signal comes; the next one waits behind it.
constexpr int kLongArea = 2;
// Area 2 takes some 6000 write frames; the instant falls in its first half.
constexpr int kLatestFrame = 3000;
// A loop that keeps its pace stays far below the sequence's 5000-ms time-out
// even on a loaded machine; one blocked by its output stays silent until
// the reader comes back.
constexpr long kLongestGapAllowedMs = 1500;
// Each kill gets a row of its own, with a new radio and a newly drawn area and frame.
constexpr int kKillsPerRound = 3;

// A stop signal's promises: the area being written ends whole, and no
// further area is opened.
void CheckStoppedAtTheAreaEnd(const Row& row, char name, std::size_t selectsAtSignal,
                              std::vector<std::string>& broken) {
    const sim::VirtualRadio& radio = row.shelf.Radio(name);
    const sim::RadioReport report = radio.Report();
    const std::string who = std::string("radio ") + name + ": ";
    // With 1 select at the signal and 2 now, the last area selected was opened too late, and it is
    // the one named.
    if (report.areasSelected.size() > selectsAtSignal)
        broken.push_back(who + "area " + std::to_string(report.areasSelected.back()) +
                         " opened after the signal");
    if (!radio.AreaEqualsImages(kLongArea))
        broken.push_back(who + "area " + std::to_string(kLongArea) + " left half-written");
}

}  // namespace

// Both readers take the same path: output stalls at the drawn instant, SIGTERM follows 200 to 800
// ms later, and the line to the radio must not stand still meanwhile.
void StalledOutputRow(Campaign& campaign, OutputReader reader) {
    const bool terminal = reader == OutputReader::kStopsTerminal;
    Row row(campaign, terminal ? "xoff-term" : "unread-pipe");
    if (!row.Ready() || !row.shelf.Add('A', Needing({kLongArea, kLongArea + 1})))
        return row.NotSetUp();
    sim::VirtualRadio& radio = row.shelf.Radio('A');
    Launch launch = row.Command({"--yes"});
    launch.reader = reader;
    launch.stderrFile = row.runtime + "/stderr";
    AreaInstant instant(radio.Report(), kLongArea, campaign.Uniform(100, kLatestFrame));
    const auto stalledFor = std::chrono::milliseconds(campaign.Uniform(200, 800));
    LineGap gap;
    Clock::time_point stalledAt{};
    bool signalled = false;
    std::size_t selectsAtSignal = 0;
    CliProcess run(launch);
    run.Wait(kRunLimit, [&] {
        const sim::RadioReport report = radio.Report();
        gap.Sample(report);
        if (stalledAt == Clock::time_point{} && instant.Reached(report)) {
            run.Stall();
            stalledAt = Clock::now();
        }
        // The stall and the signal fall in different polls, since stalledFor is at least 200 ms.
        if (!signalled && stalledAt != Clock::time_point{} &&
            Clock::now() - stalledAt >= stalledFor) {
            // This count comes from the report read before the signal goes out, so a later select
            // raises the total above it.
            selectsAtSignal = report.areasSelected.size();
            run.Signal(SIGTERM);
            signalled = true;
        }
        // The user types Ctrl+Q once the area is over: the last lines must come.
        if (terminal && signalled && !report.areasWritten.empty()) run.Resume();
    });
    std::vector<std::string> broken;
    // Without a signal selectsAtSignal is still 0, so any area selected is also reported as opened
    // too late.
    if (!signalled || instant.Missed()) broken.push_back("the signal did not come mid-area");
    CheckStoppedAtTheAreaEnd(row, 'A', selectsAtSignal, broken);
    if (gap.LongestMs() >= kLongestGapAllowedMs)
        broken.push_back("the line to the radio stood still " + std::to_string(gap.LongestMs()) +
                         " ms");
    // Asked of the terminal only: its reader is resumed above, while the pipe's reader is not.
    if (terminal && run.Output().find("Terminated at the end of the area.") == std::string::npos)
        broken.push_back("the last lines never reached the terminal");
    row.Judge(run, launch, cli::kExitInterrupted, {'A'}, broken,
              std::string(terminal ? "--yes (XOFF, TERM)" : "--yes (unread, TERM)") + " gap " +
                  std::to_string(gap.LongestMs()) + " ms");
    row.Run(row.Command({"--yes"}), 0, {'A'}, "--yes (retry)");
    row.End();
}

// One SIGTERM must stop the updates of both radios, so it goes out only in a poll that finds both
// instants reached.
void AllRadiosTerminatedRow(Campaign& campaign) {
    Row row(campaign, "all-term");
    for (char name : {'A', 'B'})
        if (!row.Ready() || !row.shelf.Add(name, Needing({kLongArea, kLongArea + 1})))
            return row.NotSetUp();
    const Launch launch = row.Command({"--all", "--yes"});
    std::vector<AreaInstant> instants;
    for (char name : {'A', 'B'})
        instants.emplace_back(row.shelf.Radio(name).Report(), kLongArea,
                              campaign.Uniform(100, kLatestFrame));
    std::vector<std::size_t> selectsAtSignal(2, 0);
    bool signalled = false;
    CliProcess run(launch);
    run.Wait(kRunLimit, [&] {
        // After the signal the counts must stay frozen, or later selects would go unnoticed.
        if (signalled) return;
        bool reached = true;
        for (std::size_t i = 0; i < instants.size(); ++i) {
            const sim::RadioReport report = row.shelf.Radio(static_cast<char>('A' + i)).Report();
            // Reached stands before && so that it is called for radio B even while A has not got
            // there.
            reached = instants[i].Reached(report) && reached;
            selectsAtSignal[i] = report.areasSelected.size();
        }
        if (!reached) return;
        run.Signal(SIGTERM);
        signalled = true;
    });
    std::vector<std::string> broken;
    if (!signalled || instants[0].Missed() || instants[1].Missed())
        broken.push_back("the signal did not come mid-area");
    CheckStoppedAtTheAreaEnd(row, 'A', selectsAtSignal[0], broken);
    CheckStoppedAtTheAreaEnd(row, 'B', selectsAtSignal[1], broken);
    row.Judge(run, launch, cli::kExitInterrupted, {'A', 'B'}, broken,
              "--all --yes (TERM mid-area)");
    row.Run(row.Command({"--all", "--yes"}), 0, {'A', 'B'}, "--all --yes (retry)");
    row.End();
}

void KilledMidAreaRow(Campaign& campaign) {
    for (int kill = 0; kill < kKillsPerRound; ++kill) {
        Row row(campaign, "kill-9");
        // A failed set-up also gives up the round's remaining kills.
        if (!row.Ready() || !row.shelf.Add('A', Needing({1, 2, 3, 4, 5}))) return row.NotSetUp();
        sim::VirtualRadio& radio = row.shelf.Radio('A');
        const int area = campaign.Uniform(1, sim::kAreaCount);
        const int frame = campaign.Uniform(5, 300);
        const int jitterUs = campaign.Uniform(0, 3000);
        AreaInstant instant(radio.Report(), area, frame);
        const Launch launch = row.Command({"--yes"});
        CliProcess run(launch);
        bool killed = false;
        run.Wait(kRunLimit, [&] {
            // The extra delay of up to 3 ms keeps the kill from being tied to the moment of a
            // poll.
            if (killed || !instant.Reached(radio.Report())) return;
            ::usleep(static_cast<useconds_t>(jitterUs));
            run.Signal(SIGKILL);
            killed = true;
        });
        std::vector<std::string> broken;
        if (!killed || instant.Missed()) broken.push_back("the kill did not come mid-area");
        // The wanted code is -9, the negative signal number. SIGKILL cannot be caught, so nothing
        // here asks that the area ended whole; the retry has to repair it.
        row.Judge(
            run, launch, -SIGKILL, {'A'}, broken,
            "--yes (KILL area " + std::to_string(area) + " frame " + std::to_string(frame) + ")");
        row.Run(row.Command({"--yes"}), 0, {'A'}, "--yes (retry)");
        row.End();
    }
}

}  // namespace trust
