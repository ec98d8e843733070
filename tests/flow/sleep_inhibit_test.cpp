// The sleep inhibitor against a fake logind on a private bus, driven by the
// shared screen flow as both front ends drive it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "flow/ScreenFlow.h"
#include "flow/SleepGuardGroup.h"
#include "flow/SleepInhibitor.h"
#include "flow/clsEnviron.h"
#include "sequence/SeqResult.h"
#include "tests/flow/ScriptedParts.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/ScriptedBus.h"

namespace {

// What the inhibitor told, taken as the front ends take it, with a wait for
// the first telling.
class Told {
  public:
    bool Wait(SleepInhibitor& inhibitor, std::chrono::milliseconds bound) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (failures.empty() && std::chrono::steady_clock::now() < end) {
            Take(inhibitor);
            if (failures.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !failures.empty();
    }
    void Take(SleepInhibitor& inhibitor) {
        if (const auto failure = inhibitor.TakeFailure()) failures.push_back(*failure);
    }
    const std::vector<std::string>& Failures() const { return failures; }

  private:
    std::vector<std::string> failures;
};

using zqtest::FakeLogind;
using zqtest::Inhibitor;
using zqtest::ScriptedBus;

class NullView final : public FlowView {
  public:
    void ShowScreenNumber(int, bool) override {}
    void Beep() override {}
    void CloseOnConfirm() override {}
};

class SleepInhibitTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { logind = new FakeLogind; }
    static void TearDownTestSuite() {
        delete logind;
        logind = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(logind->ready) << "dbus-daemon or python3-dbusmock missing";
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", logind->address.toUtf8());
        ASSERT_TRUE(lockFolder.isValid());
        environment =
            std::make_unique<clsEnviron>("zq-inhibit-test", lockFolder.path().toStdString());
        inhibitor = std::make_unique<SleepInhibitor>();
        callsBefore = logind->InhibitCalls();
        flow = std::make_unique<ScreenFlow>(seq, BorrowedFinder(finder), RunAtOnce(), *environment,
                                            clock, view);
        flow->SetSleepGuard(inhibitor.get());
    }
    void TearDown() override {
        flow.reset();
        if (inhibitor) told.Take(*inhibitor);
        inhibitor.reset();
        ASSERT_TRUE(logind->WaitForCount(0));
        EXPECT_TRUE(told.Failures().empty());
    }

    // One step of the flow with the sequence as given.
    void Step(int state, bool writing, int result = 0) {
        seq.state = state;
        seq.writing = writing;
        if (result != 0) seq.results.push_back(result);
        flow->DispatchStepResult();
    }

    // Up to the first area's select byte, and into its writing.
    void StartWriting() {
        Step(kStPlan, false);
        EXPECT_TRUE(logind->Inhibitors().empty()) << "nothing held before the writing";
        Step(kStSelectArea, false);
        ASSERT_TRUE(logind->WaitForCount(1));
        const std::vector<Inhibitor> held = logind->Inhibitors();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].what, "sleep:shutdown:idle");
        EXPECT_EQ(held[0].who, "ZQ-5310 firmware update");
        EXPECT_EQ(held[0].why, "Writing the radio's firmware");
        EXPECT_EQ(held[0].mode, "block");
        Step(kStApplicationWrite, true);
        // The radio's restart between areas keeps the lock.
        Step(kStRestartWait, true, kEventRestart);
        Step(kStComOpen, true);
        EXPECT_EQ(logind->Inhibitors().size(), 1u);
        EXPECT_EQ(logind->InhibitCalls() - callsBefore, 1) << "one request for the whole run";
    }

    static FakeLogind* logind;
    QTemporaryDir lockFolder;
    std::unique_ptr<clsEnviron> environment;
    ScriptedSequence seq;
    ScriptedFinder finder;
    Told told;
    ManualTickClock clock{1000};
    NullView view;
    std::unique_ptr<SleepInhibitor> inhibitor;
    std::unique_ptr<ScreenFlow> flow;
    int callsBefore = 0;
};

FakeLogind* SleepInhibitTest::logind = nullptr;

TEST_F(SleepInhibitTest, HeldFromTheSelectByteUntilTheUpdateIsComplete) {
    StartWriting();
    Step(kStIdle, false, kEventFinished);
    EXPECT_TRUE(logind->WaitForCount(0));
}

TEST_F(SleepInhibitTest, ReleasedAfterAFailure) {
    StartWriting();
    Step(kStStandby, false, kFailBlockWrite);
    EXPECT_TRUE(logind->WaitForCount(0));
}

TEST_F(SleepInhibitTest, ReleasedWhenTheProgramCloses) {
    StartWriting();
    flow.reset();
    inhibitor.reset();
    EXPECT_TRUE(logind->WaitForCount(0));
}

// Several radios written at once hold one lock, from the first radio's select
// byte until the last radio's writing ends, whichever ends first.
TEST_F(SleepInhibitTest, SeveralRadiosHoldOneLockUntilTheLastEnds) {
    SleepGuardGroup group(*inhibitor);
    const std::unique_ptr<SleepGuardDoor> seatA = group.Seat();
    std::unique_ptr<SleepGuardDoor> seatB = group.Seat();
    flow->SetSleepGuard(seatA.get());
    ScriptedSequence seqB;
    ScreenFlow flowB(seqB, BorrowedFinder(finder), RunAtOnce(), *environment, clock, view);
    flowB.SetSleepGuard(seatB.get());
    const auto stepB = [&](int state, bool writing, int result = 0) {
        seqB.state = state;
        seqB.writing = writing;
        if (result != 0) seqB.results.push_back(result);
        flowB.DispatchStepResult();
    };

    StartWriting();
    stepB(kStSelectArea, false);
    stepB(kStApplicationWrite, true);
    EXPECT_EQ(logind->Inhibitors().size(), 1u) << "one lock for both radios";
    // The first radio is done; the second goes on, through its restart.
    Step(kStIdle, false, kEventFinished);
    stepB(kStRestartWait, true, kEventRestart);
    EXPECT_EQ(logind->Inhibitors().size(), 1u);
    stepB(kStApplicationWrite, true);
    stepB(kStStandby, false, kFailBlockWrite);
    EXPECT_TRUE(logind->WaitForCount(0));

    // A radio whose run is dropped in the middle of its writing lets go too.
    stepB(kStSelectArea, false);
    ASSERT_TRUE(logind->WaitForCount(1));
    flowB.SetSleepGuard(nullptr);
    seatB.reset();
    EXPECT_TRUE(logind->WaitForCount(0));
}

// The failure is told once, however many runs ask, to the front end, which
// says it in its own output: nothing goes to standard error behind its back.
TEST(SleepInhibitor, WithoutASystemBusTheUpdateGoesOnAndSaysSoOnce) {
    QTemporaryDir nowhere;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + nowhere.path() + "/none").toUtf8());
    testing::internal::CaptureStderr();
    Told told;
    {
        SleepInhibitor inhibitor;
        inhibitor.Hold(true);
        ASSERT_TRUE(told.Wait(inhibitor, std::chrono::seconds(30)));
        inhibitor.Hold(false);
        inhibitor.Hold(true);  // the next radio's run asks again, and fails again
        inhibitor.Hold(false);
        told.Take(inhibitor);
    }
    ASSERT_EQ(told.Failures().size(), 1u);
    EXPECT_NE(told.Failures()[0].find("system bus"), std::string::npos) << told.Failures()[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The radio's loop asks and goes on: the request is still under way when
// Hold returns, on a bus that answers nothing until it hangs up.
TEST(SleepInhibitor, TheCallerDoesNotWaitForTheBus) {
    ScriptedBus bus(ScriptedBus::Script::kAuthOnly);
    ASSERT_TRUE(bus.Ready());
    Told told;
    // A limit no test run reaches: only the hang-up below ends the request.
    SleepInhibitor inhibitor(std::chrono::hours(1), bus.Address());
    std::future<void> hold = std::async(std::launch::async, [&] { inhibitor.Hold(true); });
    // Only a Hold that waits for the bus can take this long.
    EXPECT_EQ(hold.wait_for(std::chrono::seconds(8)), std::future_status::ready)
        << "Hold waits for the bus";
    told.Take(inhibitor);
    EXPECT_TRUE(told.Failures().empty()) << "answered before the bus hung up";
    bus.Stop();
    hold.get();
    ASSERT_TRUE(told.Wait(inhibitor, std::chrono::seconds(30)));
}

// A system bus that takes the connection and never says a word costs the
// request its bus limit, and the user hears why.
TEST(SleepInhibitor, AFrozenSystemBusEndsTheRequestByItsLimit) {
    ScriptedBus bus(ScriptedBus::Script::kSilent);
    ASSERT_TRUE(bus.Ready());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray::fromStdString(bus.Address()));
    // Far beyond any scheduling delay: a request that outlives its limit by
    // this much does not keep its deadline.
    constexpr std::chrono::seconds kMargin{8};
    Told told;
    SleepInhibitor inhibitor;
    const auto asked = std::chrono::steady_clock::now();
    inhibitor.Hold(true);
    const bool ended = told.Wait(inhibitor, SleepInhibitor::kBusLimit + kMargin);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    bus.Stop();  // ends a request that ignores its limit, so the test ends
    EXPECT_TRUE(ended) << "still asking " << elapsed.count() << " ms after asking";
    EXPECT_GE(elapsed, SleepInhibitor::kBusLimit);
    ASSERT_TRUE(told.Wait(inhibitor, std::chrono::seconds(30)));
    EXPECT_NE(told.Failures()[0].find("did not answer in time"), std::string::npos)
        << told.Failures()[0];
}

}  // namespace
