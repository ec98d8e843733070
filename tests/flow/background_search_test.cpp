// The window's search attempts run on a background queue: the flow's tick
// returns while an attempt walks the devices, only the latest attempt's answer
// is acted on, and one stuck on a device holds nobody's exit.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "flow/ScreenFlow.h"
#include "flow/clsEnviron.h"
#include "tests/flow/ScriptedParts.h"

namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a loaded machine; a test that fails waits it once.
constexpr std::chrono::milliseconds kPatience = 20s;

// A finder whose attempts each wait until the test lets them answer.
class GatedFinder final : public PortFinderDoor {
  public:
    explicit GatedFinder(std::deque<int> ports) : answers(std::move(ports)) {}
    int FindRadioPort() override {
        std::unique_lock<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
        ++begun;
        changed.notify_all();
        changed.wait_for(lock, kPatience, [&] { return released >= begun; });
        const int port = answers.empty() ? -1 : answers.front();
        if (!answers.empty()) answers.pop_front();
        ++answered;
        changed.notify_all();
        return port;
    }
    std::string RadioIdentity() const override { return "radio"; }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        ++released;
        changed.notify_all();
    }
    // Until `n` attempts have begun; false after the patience.
    bool WaitBegun(int n, std::chrono::milliseconds patience = kPatience) {
        return WaitFor(patience, [&] { return begun >= n; });
    }
    int Answered() {
        std::lock_guard<std::mutex> lock(mutex);
        return answered;
    }
    bool WaitAnswered(int n) {
        return WaitFor(kPatience, [&] { return answered >= n; });
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mutex);
        return threads;
    }

  private:
    template <class Done>
    bool WaitFor(std::chrono::milliseconds patience, Done done) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, patience, done);
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> answers;
    std::vector<std::thread::id> threads;
    int begun = 0;
    int released = 0;
    int answered = 0;
};

class NullView final : public FlowView {
  public:
    void ShowScreenNumber(int, bool) override {}
    void Beep() override {}
    void CloseOnConfirm() override {}
};

class BackgroundSearch : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lockFolder.isValid());
        environment =
            std::make_unique<clsEnviron>("zq-search-test", lockFolder.path().toStdString());
    }
    // The window's way: each attempt posted to a queue of the owner's.
    std::unique_ptr<ScreenFlow> MakeFlow(const std::shared_ptr<GatedFinder>& finder,
                                         BackgroundQueue& runsOn) {
        return std::make_unique<ScreenFlow>(seq, finder, RunOn(runsOn), *environment, clock, view);
    }
    // Polls as the window's ticks do until `done`; false after the patience.
    template <class Done>
    static bool PollUntil(ScreenFlow& flow, Done done) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            flow.PollPortSearch();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    QTemporaryDir lockFolder;
    std::unique_ptr<clsEnviron> environment;
    ScriptedSequence seq;
    ManualTickClock clock{1000};
    NullView view;
    BackgroundQueue queue{kPatience};
};

TEST_F(BackgroundSearch, TheTickReturnsWhileAnAttemptRunsAndTheAnswerStartsTheRun) {
    auto shared = std::make_shared<GatedFinder>(std::deque<int>{7});
    GatedFinder& finder = *shared;
    auto flow = MakeFlow(shared, queue);
    flow->StartSearch(0);
    flow->PollPortSearch();
    ASSERT_TRUE(finder.WaitBegun(1));
    EXPECT_NE(finder.Threads().at(0), std::this_thread::get_id());
    EXPECT_EQ(seq.starts, 0);
    EXPECT_TRUE(flow->Searching());
    const WakePlan plan = flow->NextWake();
    EXPECT_GE(plan.timeoutUs, 0);
    EXPECT_LE(plan.timeoutUs, 5000) << "the loop looks again soon for the answer";

    finder.Release();
    ASSERT_TRUE(PollUntil(*flow, [&] { return !flow->Searching(); }));
    EXPECT_EQ(seq.starts, 1);
    ASSERT_EQ(seq.portsSet.size(), 1u);
    EXPECT_EQ(seq.portsSet[0], 7);
    EXPECT_EQ(seq.identities, std::vector<std::string>{"radio"});
    EXPECT_FALSE(flow->Searching());
}

TEST_F(BackgroundSearch, ASearchStartedAnewDropsTheAnswerOfTheAttemptStillRunning) {
    auto shared = std::make_shared<GatedFinder>(std::deque<int>{7, 9});
    GatedFinder& finder = *shared;
    auto flow = MakeFlow(shared, queue);
    flow->StartSearch(0);
    flow->PollPortSearch();
    ASSERT_TRUE(finder.WaitBegun(1));
    flow->StartSearch(0);
    flow->PollPortSearch();  // the first still runs: no second attempt on the same finder
    finder.Release();
    // The stale answer is taken and dropped, and the next attempt begins.
    ASSERT_TRUE(PollUntil(*flow, [&] { return finder.WaitBegun(2, 0ms); }));
    EXPECT_EQ(seq.starts, 0) << "port 7 came from the attempt the new search replaced";
    finder.Release();
    ASSERT_TRUE(PollUntil(*flow, [&] { return !flow->Searching(); }));
    EXPECT_EQ(seq.starts, 1);
    EXPECT_EQ(seq.portsSet, std::vector<int>{9});
}

TEST_F(BackgroundSearch, AnAttemptStuckOnAWedgedDeviceDoesNotHoldTheExit) {
    auto finder = std::make_shared<GatedFinder>(std::deque<int>{7});
    {
        BackgroundQueue ownersQueue(10ms);
        auto flow = MakeFlow(finder, ownersQueue);
        flow->StartSearch(0);
        flow->PollPortSearch();
        ASSERT_TRUE(finder->WaitBegun(1));
        flow.reset();
    }
    EXPECT_EQ(finder->Answered(), 0) << "the owner waited for the stuck attempt";
    // Left behind, the attempt still has its finder when the device answers.
    const std::weak_ptr<GatedFinder> kept = finder;
    finder.reset();
    const std::shared_ptr<GatedFinder> stillThere = kept.lock();
    ASSERT_NE(stillThere, nullptr) << "the attempt borrowed the finder";
    stillThere->Release();
    EXPECT_TRUE(stillThere->WaitAnswered(1));
    EXPECT_EQ(seq.starts, 0) << "an answer after the owner went goes nowhere";
}

}  // namespace
