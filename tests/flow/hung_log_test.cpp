// The session log on a disk that stops answering, as a hung network home
// does: no call of the log's waits on it beyond its bounds, lines past the
// bound are left out and counted, and nothing is lost once it answers again.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "flow/clsSessionLog.h"

namespace {

// Answers the first `freeAppends` appends, then holds that call and every
// later one until released.
class HeldDisk final : public LogDisk {
  public:
    HeldDisk(int free, bool holdMake) : freeAppends(free), makeHeld(holdMake) {}

    void Release() {
        std::lock_guard<std::mutex> hold(mutex);
        released = true;
        changed.notify_all();
    }
    std::string Written() const {
        std::lock_guard<std::mutex> hold(mutex);
        return written;
    }
    // Waits until the log has been renamed, the last that a run asks.
    void WaitRenamed() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return !renamed.empty(); });
    }
    void WaitMade() {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [this] { return made; });
    }
    void WaitSyncs(int count) {
        std::unique_lock<std::mutex> hold(mutex);
        changed.wait(hold, [&] { return syncs >= count; });
    }
    std::string Renamed() const {
        std::lock_guard<std::mutex> hold(mutex);
        return renamed;
    }

    Made Make(const std::string&, int) override {
        std::unique_lock<std::mutex> hold(mutex);
        engaged = makeHeld;
        WaitIfHeld(hold);
        made = true;
        changed.notify_all();
        return {true, "/held/20270101-000000.log", ""};
    }
    int Append(const std::string&, const std::string& bytes) override {
        std::unique_lock<std::mutex> hold(mutex);
        if (++appends > freeAppends) engaged = true;
        WaitIfHeld(hold);
        written += bytes;
        return 0;
    }
    void SyncData(const std::string&) override {
        std::unique_lock<std::mutex> hold(mutex);
        WaitIfHeld(hold);
        ++syncs;
        changed.notify_all();
    }
    bool Rename(const std::string&, const std::string& marked) override {
        std::unique_lock<std::mutex> hold(mutex);
        WaitIfHeld(hold);
        renamed = marked;
        changed.notify_all();
        return true;
    }

  private:
    void WaitIfHeld(std::unique_lock<std::mutex>& hold) {
        changed.wait(hold, [this] { return !engaged || released; });
    }

    const int freeAppends;
    const bool makeHeld;
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool engaged = false;
    bool released = false;
    bool made = false;
    int appends = 0;
    int syncs = 0;
    std::string written;
    std::string renamed;
};

// Stands still until told to run, then moves a second at every look: a wait
// bounded by it ends when what it waits for is done, or, once it runs, at
// its bound whatever the machine's speed.
class StillThenRunningClock final : public TickClock {
  public:
    uint32_t Now() const override { return now.fetch_add(running ? 1000 : 0); }
    int64_t RealUs(uint32_t) const override { return 1000; }
    void Run() { running = true; }

  private:
    mutable std::atomic<uint32_t> now{0};
    std::atomic<bool> running{false};
};

clsSessionLog::Options Options(size_t waitingBytes = size_t{1} << 20) {
    clsSessionLog::Options options{"", "test 1.0", false, 10};
    options.waitingBytes = waitingBytes;
    return options;
}

TEST(HungSessionLog, AFolderThatStopsAnsweringHoldsNeitherTheRunNorItsEnd) {
    const auto disk = std::make_shared<HeldDisk>(1, false);
    StillThenRunningClock clock;
    auto log = std::make_unique<clsSessionLog>(Options(), disk, clock);
    ASSERT_TRUE(log->Open()) << log->Problem();
    const std::string path = log->Path();
    const uint8_t bytes[] = {0x05, 0xAA};
    for (int area = 1; area <= 5; ++area) {
        log->Note("area " + std::to_string(area) + " ends");
        log->Sent(bytes, sizeof bytes);
        log->Flush();
    }
    clock.Run();
    testing::internal::CaptureStderr();
    log->End("over");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("The session log " + path + " did not reach the disk within 3 s"),
              std::string::npos)
        << said;
    EXPECT_EQ(log->Path(), path) << "not marked while the folder hangs";
    EXPECT_EQ(disk->Written().find("outcome"), std::string::npos);
    log.reset();  // not joined: the writer is left to the disk

    // Once the folder answers again, all that was asked reaches it in order.
    disk->Release();
    disk->WaitRenamed();
    const std::string written = disk->Written();
    EXPECT_LT(written.find("area 5 ends"), written.find("outcome: over")) << written;
    EXPECT_EQ(disk->Renamed(), "/held/20270101-000000.quiet.log");
}

TEST(HungSessionLog, LinesPastTheBoundAreLeftOutAndCounted) {
    const auto disk = std::make_shared<HeldDisk>(0, false);
    StillThenRunningClock clock;
    clsSessionLog log(Options(2000), disk, clock);
    ASSERT_TRUE(log.Open()) << log.Problem();
    const std::string line(1000, 'x');
    // With the first lines (about 80 bytes) waiting, the first of these fits and the others do not.
    for (const char* name : {"A", "B", "C"}) {
        log.Note(name + line);
        log.Flush();
    }
    disk->Release();
    disk->WaitSyncs(2);  // the first lines and A: nothing waits any more
    log.Note("after");
    log.End("over");
    const std::string written = disk->Written();
    EXPECT_NE(written.find("A" + line), std::string::npos);
    EXPECT_EQ(written.find("B" + line), std::string::npos);
    EXPECT_EQ(written.find("C" + line), std::string::npos);
    const size_t note = written.find(" ms 2 lines of this log left out");
    ASSERT_NE(note, std::string::npos) << written;
    EXPECT_LT(written.find("A" + line), note);
    EXPECT_LT(note, written.find("after"));
    EXPECT_EQ(log.Path(), "/held/20270101-000000.quiet.log");
}

TEST(HungSessionLog, AFolderThatDoesNotAnswerAtTheStartLeavesTheRunWithoutALog) {
    const auto disk = std::make_shared<HeldDisk>(0, true);
    StillThenRunningClock clock;
    clock.Run();
    auto log = std::make_unique<clsSessionLog>(Options(), disk, clock);
    EXPECT_FALSE(log->Open());
    EXPECT_NE(log->Problem().find("did not answer within 3 s"), std::string::npos)
        << log->Problem();
    EXPECT_TRUE(log->Path().empty());
    log->Note("nothing");
    log->Flush();
    log->End("over");
    log.reset();
    disk->Release();
    disk->WaitMade();
    EXPECT_EQ(disk->Written(), "") << "no line is kept for a log that was never opened";
}

}  // namespace
