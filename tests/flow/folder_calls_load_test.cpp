// Folder calls made while other threads of the program allocate hard. Each
// call runs in a program of its own started afresh, so no call can be caught
// by a heap lock that one of these threads held when it was made (a forked
// copy of this process would inherit that lock held, and wait on it forever).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "flow/FolderLogDisk.h"
#include "flow/RecordWords.h"
#include "sequence/clsUnfinishedAreas.h"
#include "tests/sequence/TempFolder.h"

namespace {

// Bursts of blocks taken and given back: the small ones refill the
// allocator's per-thread caches from its shared lists and overflow them back,
// the large ones go to its global list, so its locks are taken all the time.
class HeapChurn {
  public:
    explicit HeapChurn(int threads) {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this, i] { Churn(static_cast<unsigned>(i)); });
    }
    ~HeapChurn() {
        stop = true;
        for (std::thread& worker : workers) worker.join();
    }
    HeapChurn(const HeapChurn&) = delete;
    HeapChurn& operator=(const HeapChurn&) = delete;

  private:
    void Churn(unsigned seed) {
        std::minstd_rand random(seed + 1);
        std::vector<std::unique_ptr<char[]>> live;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 2000; ++i) {
                const size_t size = random() % 64 == 0 ? (256u << 10) : 16 + random() % 2048;
                live.push_back(std::make_unique<char[]>(size));
                live.back()[size - 1] = 1;
            }
            live.clear();
        }
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mark's result once its save has come back; the bound is only there so
// that a hung call fails the test instead of holding it.
std::optional<RecordProblem> MarkResultWithin(clsUnfinishedAreas& record,
                                              std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto result = record.MarkResult();
        if (result || std::chrono::steady_clock::now() >= end) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(FolderCallsUnderLoad, EveryCallCompletesWhileOtherThreadsAllocate) {
    constexpr int kRounds = 40;
    TempFolder state;
    std::vector<std::string> warnings;
    std::string expectedLog;
    {
        const HeapChurn churn(4);
        FolderLogDisk disk;
        const LogDisk::Made made = disk.Make(state.path, 10);
        ASSERT_TRUE(made.ok) << made.problem;
        clsUnfinishedAreas record;
        record.Open(state.path,
                    [&](const RecordWarning& w) { warnings.push_back(RecordWarningWords(w)); });
        for (int round = 0; round < kRounds; ++round) {
            const std::string line = "line " + std::to_string(round) + "\n";
            ASSERT_EQ(disk.Append(made.path, line), 0) << "round " << round;
            expectedLog += line;
            const int area = 1 + round % 5;
            record.BeginMark("radio " + std::to_string(round % 3), area);
            const auto marked = MarkResultWithin(record, std::chrono::seconds(10));
            ASSERT_TRUE(marked.has_value()) << "round " << round;
            ASSERT_FALSE(marked->Failed()) << RecordProblemWords(*marked);
            if (round % 2 == 1) record.Clear("radio " + std::to_string(round % 3), area);
        }
        disk.SyncData(made.path);
        ASSERT_TRUE(
            disk.Rename(made.path, made.path.substr(0, made.path.size() - 4) + ".wrote.log"));
        EXPECT_EQ(FileText(made.path.substr(0, made.path.size() - 4) + ".wrote.log"), expectedLog);
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // Each radio's last round left its area marked or cleared, as the calls said.
    clsUnfinishedAreas::Record saved;
    ASSERT_TRUE(clsUnfinishedAreas::Parse(
        FileText(state.path + "/" + clsUnfinishedAreas::kFileName), saved));
    clsUnfinishedAreas::Record expected;
    for (int round = 0; round < kRounds; ++round) {
        const std::pair<int, std::string> entry{1 + round % 5,
                                                "radio " + std::to_string(round % 3)};
        if (round % 2 == 1)
            expected.unfinished.erase(entry);
        else
            expected.unfinished.insert(entry);
    }
    EXPECT_EQ(saved.unfinished, expected.unfinished);
}

}  // namespace
