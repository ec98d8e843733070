// An area's images prepared in the background: the step that begins one never
// waits for it, only the latest area's images are taken, and one stuck at the
// exit is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "sequence/ImagePreparation.h"

namespace {

using namespace std::chrono_literals;

// Long enough never to pass on a loaded machine; a test that fails waits it once.
constexpr std::chrono::milliseconds kPatience = 20s;

// Preparations that each wait until the test opens the gate.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int begun = 0;
    int ended = 0;

    void Open() {
        std::lock_guard<std::mutex> hold(mutex);
        open = true;
        changed.notify_all();
    }
    template <class Done>
    bool WaitFor(Done done) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, kPatience, done);
    }
    int Ended() {
        std::lock_guard<std::mutex> hold(mutex);
        return ended;
    }
};

ImagePreparation::Prepare GatedPrepare(const std::shared_ptr<Gate>& gate) {
    return [gate](int area) {
        std::unique_lock<std::mutex> hold(gate->mutex);
        ++gate->begun;
        gate->changed.notify_all();
        gate->changed.wait_for(hold, kPatience, [&] { return gate->open; });
        ++gate->ended;
        gate->changed.notify_all();
        AreaImages images;
        images.params = &AreaParamsOf(area);
        return images;
    };
}

TEST(ImagePreparation, TheLatestAreaBegunIsTheOneTakenWithoutTheStepWaiting) {
    auto gate = std::make_shared<Gate>();
    ImagePreparation preparation(kPatience);
    preparation.RunIn(ImagePreparation::Where::kBackground);
    preparation.Begin(1, GatedPrepare(gate));
    ASSERT_TRUE(gate->WaitFor([&] { return gate->begun == 1; }));
    preparation.Begin(2, GatedPrepare(gate));  // area 1 still runs: dropped, not waited for
    EXPECT_TRUE(preparation.Busy());
    EXPECT_FALSE(preparation.Ready());

    gate->Open();
    // Polled as the sequence's steps do; area 1's end must not count as ready.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!preparation.Ready() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(preparation.Ready());
    EXPECT_EQ(gate->Ended(), 2);
    EXPECT_EQ(preparation.Take().params, &AreaParamsOf(2));
    EXPECT_FALSE(preparation.Busy());
}

TEST(ImagePreparation, OneStuckAtTheExitIsLeftBehind) {
    auto gate = std::make_shared<Gate>();
    {
        ImagePreparation preparation(10ms);
        preparation.RunIn(ImagePreparation::Where::kBackground);
        preparation.Begin(3, GatedPrepare(gate));
        ASSERT_TRUE(gate->WaitFor([&] { return gate->begun == 1; }));
    }
    EXPECT_EQ(gate->Ended(), 0) << "the owner waited for the stuck preparation";
    gate->Open();
    EXPECT_TRUE(gate->WaitFor([&] { return gate->ended == 1; }));
}

}  // namespace
