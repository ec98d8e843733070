// What one call on the state folder costs now that each is made by the
// folder-call program: the time of a session log's append and of a record
// change, alone and while four threads allocate hard. Prints figures only.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "flow/FolderLogDisk.h"
#include "flow/RecordWords.h"
#include "sequence/clsUnfinishedAreas.h"

namespace {

using Clock = std::chrono::steady_clock;

void Print(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %6.2f ms  p90 %6.2f ms  max %6.2f ms  (%zu calls)\n", what,
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}

std::vector<double> Time(int calls, const std::function<void(int)>& call) {
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        call(i);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

void Churn(const std::atomic<bool>& stop, unsigned seed) {
    std::minstd_rand random(seed + 1);
    std::vector<std::unique_ptr<char[]>> live;
    while (!stop.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 2000; ++i)
            live.push_back(std::make_unique<char[]>(16 + random() % 2048));
        live.clear();
    }
}

void Run(const char* load, const std::string& folder, int calls) {
    FolderLogDisk disk;
    const LogDisk::Made made = disk.Make(folder, 10);
    if (!made.ok) {
        std::printf("no log: %s\n", made.problem.c_str());
        return;
    }
    const std::string line(120, 'x');
    Print((std::string("log append, ") + load).c_str(),
          Time(calls, [&](int) { disk.Append(made.path, line + "\n"); }));
    clsUnfinishedAreas record;
    record.Open(folder, [](const RecordWarning& w) {
        std::printf("warning: %s\n", RecordWarningWords(w).c_str());
    });
    Print((std::string("record mark, ") + load).c_str(), Time(calls, [&](int i) {
              record.BeginMark("ZQ-5310 00000001 A", 1 + i % 5);
              // Its save counts whole: waited for, as the select waits.
              while (!record.MarkResult()) std::this_thread::yield();
          }));
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    char pattern[] = "/tmp/zq-bench-folder-call-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    Run("alone", std::string(pattern) + "/alone", calls);
    std::atomic<bool> stop{false};
    std::vector<std::thread> churners;
    for (unsigned i = 0; i < 4; ++i) churners.emplace_back(Churn, std::cref(stop), i);
    Run("4 threads allocating", std::string(pattern) + "/loaded", calls);
    stop = true;
    for (std::thread& churner : churners) churner.join();
    std::filesystem::remove_all(pattern);
    return 0;
}
