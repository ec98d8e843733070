// The trust campaign: the real terminal program, as users run it, against
// virtual radios, through faults of the computer rather than the radio (a
// second radio, an unreadable record, another user's elevation, a session
// without XDG_STATE_HOME, output nobody reads, signals, a FIFO for a lock, a
// kill at any instant). Each row is the fault, then the retries that must
// repair every radio, with every run's claims checked against the flash.
//
//   bench_trust_campaign [--seed N] [--only ROW] [--rounds N]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/trust/Rows.h"

namespace {

struct RowEntry {
    const char* name;
    std::function<void(trust::Campaign&)> run;
};

const std::vector<RowEntry>& RowTable() {
    using trust::Campaign;
    static const std::vector<RowEntry> rows = {
        {"port", trust::PortRunOnAnotherRadioRow},
        {"garbage-rec", [](Campaign& c) { trust::UnreadableRecordRow(c, false); }},
        {"newer-record", [](Campaign& c) { trust::UnreadableRecordRow(c, true); }},
        {"state-home", trust::NoStateHomeRow},
        {"sudo", trust::ElevatedRetryRow},
        {"unread-pipe",
         [](Campaign& c) { trust::StalledOutputRow(c, trust::OutputReader::kStopsReadingPipe); }},
        {"xoff-term",
         [](Campaign& c) { trust::StalledOutputRow(c, trust::OutputReader::kStopsTerminal); }},
        {"all-term", trust::AllRadiosTerminatedRow},
        {"fifo-lock", trust::FifoAsLockRow},
        {"kill-9", trust::KilledMidAreaRow},
    };
    return rows;
}

double LoadAverage() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_trust_campaign [--seed N] [--only ROW] [--rounds N]\nrows:");
    for (const RowEntry& row : RowTable()) std::fprintf(stderr, " %s", row.name);
    std::fprintf(stderr, "\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long long seed = std::random_device{}();
    std::string only;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--seed") == 0 && hasValue)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (std::strcmp(argv[i], "--only") == 0 && hasValue)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--rounds") == 0 && hasValue)
            rounds = std::atoi(argv[++i]);
        else
            return Usage();
    }
    bool known = only.empty();
    for (const RowEntry& row : RowTable()) known = known || only == row.name;
    if (!known || rounds < 1) return Usage();

    trust::Campaign campaign;
    campaign.program = ZQ_CLI_EXECUTABLE;
    campaign.random.seed(seed);
    std::printf("trust campaign: seed %llu, %d round(s)%s%s, load %.2f, the program's own clock\n",
                seed, rounds, only.empty() ? "" : ", only ", only.c_str(), LoadAverage());
    std::printf("replay: bench_trust_campaign --seed %llu --rounds %d%s%s\n\n", seed, rounds,
                only.empty() ? "" : " --only ", only.c_str());
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        campaign.round = round;
        for (const RowEntry& row : RowTable())
            if (only.empty() || only == row.name) row.run(campaign);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("load at the end %.2f\n", LoadAverage());
    return campaign.tally.Summary(seconds) ? 0 : 1;
}
