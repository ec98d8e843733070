/*
 * Checks when the timer cmcTask fires, stops and destroys itself, with a real event loop running.
 * CountCall is the bound handler and counts into a Counter on the test's stack, which must outlive
 * the events run there.
 */
#include <gtest/gtest.h>

#include <QPointer>

#include "link/cmcTask.h"
#include "tests/support/EventLoop.h"

namespace {

struct Counter {
    int calls = 0;
    // Calls are counted before the comparison, so -1 is never reached and the handler goes on.
    int stopAfter = -1;
};

void CountCall(void* target, cmcTask* task) {
    auto* counter = static_cast<Counter*>(target);
    ++counter->calls;
    if (counter->calls == counter->stopAfter) task->Arm(-1);
}

TEST(PumpTimer, ArmIntervals) {
    cmcTask task;
    EXPECT_TRUE(task.Stopped());
    task.Arm(0);
    EXPECT_FALSE(task.Stopped());
    EXPECT_EQ(task.interval(), 1) << "0 counts as 1 ms";
    task.Arm(10);
    EXPECT_EQ(task.interval(), 10);
    task.Arm(-5);
    EXPECT_TRUE(task.Stopped());
    EXPECT_FALSE(task.isActive());
}

TEST(PumpTimer, RunsTheBoundHandlerUntilItDisarms) {
    Counter counter;
    counter.stopAfter = 3;
    cmcTask task;
    task.Bind(&CountCall, &counter);
    task.Arm(0);
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return task.Stopped(); }));
    // Runs on after the stop, so that a late fourth call would be counted.
    zqtest::RunEventsFor(20);
    EXPECT_EQ(counter.calls, 3);
}

TEST(PumpTimer, FiringWithoutHandlerDoesNothing) {
    cmcTask task;
    task.Arm(0);
    zqtest::RunEventsFor(10);
    task.Unbind();
    EXPECT_TRUE(task.Stopped());
}

TEST(PumpTimer, ReleaseLaterDestroysWithoutCallingTheHandler) {
    Counter counter;
    // QPointer does not own the task; it turns null once the object is destroyed, which is what
    // the wait looks for.
    QPointer<cmcTask> task = new cmcTask;
    task->Bind(&CountCall, &counter);
    task->Unbind();
    task->ReleaseLater();
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return task.isNull(); }, 2000));
    EXPECT_EQ(counter.calls, 0);
}

TEST(PumpTimer, ReleaseLaterWhileBoundStillCallsNothing) {
    Counter counter;
    QPointer<cmcTask> task = new cmcTask;
    task->Bind(&CountCall, &counter);
    task->Arm(0);
    // The timer is still armed and bound here, so the release itself has to keep the handler from
    // being called.
    task->ReleaseLater();
    ASSERT_TRUE(zqtest::RunEventsUntil([&] { return task.isNull(); }, 2000));
    EXPECT_EQ(counter.calls, 0);
}

}  // namespace
