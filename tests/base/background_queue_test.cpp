#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "base/BackgroundQueue.h"

namespace {

// Each look at it is a second later: a bound on it passes at the second look.
class StridingClock final : public TickClock {
  public:
    uint32_t Now() const override { return now += 1000; }
    int64_t RealUs(uint32_t) const override { return 0; }

  private:
    mutable uint32_t now = 0;
};

// A job that waits until the test lets it go, as one stuck in a folder that
// stopped answering does; it owns what it uses and says when it is over.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void> over;
};

constexpr auto kLongExitWait = std::chrono::hours(1);
// Far beyond what any of these steps takes on a loaded machine.
constexpr auto kBound = std::chrono::seconds(60);

TEST(BackgroundQueue, RunsTheJobsInOrderAndTheWaitingOnesBeforeItGoes) {
    auto ran = std::make_shared<std::vector<int>>();
    {
        BackgroundQueue queue(kLongExitWait);
        for (int i = 0; i < 3; ++i) queue.Post([ran, i] { ran->push_back(i); });
        ASSERT_TRUE(queue.Settle(kBound));
        EXPECT_FALSE(queue.Stuck());
        EXPECT_EQ(*ran, (std::vector<int>{0, 1, 2}));
        for (int i = 3; i < 6; ++i) queue.Post([ran, i] { ran->push_back(i); });
    }  // jobs posted and not yet run are not dropped at the exit
    EXPECT_EQ(*ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A stuck job holds neither the owner's wait beyond its bound nor the exit,
// whatever the exit wait; the thread is left to it, and it still ends.
TEST(BackgroundQueue, AStuckJobIsLeftBehindAtTheExit) {
    auto gate = std::make_shared<Gate>();
    std::future<void> over = gate->over.get_future();
    auto queue = std::make_unique<BackgroundQueue>(kLongExitWait);
    queue->Post([gate] {
        gate->opened.wait();
        gate->over.set_value();
    });
    const StridingClock clock;
    EXPECT_FALSE(queue->Settle(clock, 3000));
    EXPECT_TRUE(queue->Stuck());
    auto gone = std::async(std::launch::async, [&queue] { queue.reset(); });
    ASSERT_EQ(gone.wait_for(kBound), std::future_status::ready) << "the exit waited on the job";
    gate->open.set_value();
    EXPECT_EQ(over.wait_for(kBound), std::future_status::ready);
}

// Abandoned, the queue waits for nothing: not even a job that has not begun.
TEST(BackgroundQueue, AnAbandonedQueueLeavesAtOnce) {
    auto gate = std::make_shared<Gate>();
    std::future<void> over = gate->over.get_future();
    auto queue = std::make_unique<BackgroundQueue>(kLongExitWait);
    queue->Post([gate] { gate->opened.wait(); });
    queue->Post([gate] { gate->over.set_value(); });
    queue->Abandon();
    auto gone = std::async(std::launch::async, [&queue] { queue.reset(); });
    ASSERT_EQ(gone.wait_for(kBound), std::future_status::ready);
    gate->open.set_value();
    EXPECT_EQ(over.wait_for(kBound), std::future_status::ready) << "a posted job was dropped";
}

}  // namespace
