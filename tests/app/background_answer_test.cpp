#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "app/BackgroundAnswer.h"
#include "tests/support/EventLoop.h"

namespace {

// A question that waits until the test lets it go, as a walk over /proc does
// on a process that does not answer.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

BackgroundAnswer::Question Held(const std::shared_ptr<Gate>& gate, std::string answer) {
    return [gate, answer] {
        gate->opened.wait();
        return answer;
    };
}

// A later question is answered while an earlier one is stuck, and the earlier
// answer, stale, never reaches its receiver.
TEST(BackgroundAnswer, OnlyTheLatestAnswerArrivesAndAStuckOneHoldsNothingUp) {
    auto gate = std::make_shared<Gate>();
    BackgroundAnswer answers;
    std::string received;
    answers.Ask(Held(gate, "stale"), [&](const std::string& a) { received += a; });
    answers.Ask([] { return std::string("latest"); }, [&](const std::string& a) { received += a; });
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return !answers.Waiting(); }));
    EXPECT_EQ(received, "latest");
    gate->open.set_value();
    answers.Ask([] { return std::string("again"); },
                [&](const std::string& a) { received += "+" + a; });
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return !answers.Waiting(); }));
    EXPECT_EQ(received, "latest+again");
}

// The window closing does not wait on a stuck question, and its answer,
// worked out after, goes nowhere.
TEST(BackgroundAnswer, TheExitLeavesAStuckQuestionBehind) {
    auto gate = std::make_shared<Gate>();
    auto heard = std::make_shared<bool>(false);
    std::weak_ptr<bool> receiverAlive = heard;
    {
        BackgroundAnswer answers(std::chrono::milliseconds(0));
        answers.Ask(Held(gate, "late"), [heard](const std::string&) { *heard = true; });
        heard.reset();
    }  // a wait on the question here would never end: the gate is still shut
    gate->open.set_value();
    // The receiver goes with the question's job once that is over.
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return receiverAlive.expired(); }, 60000));
}

}  // namespace
