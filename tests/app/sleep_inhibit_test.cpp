// The sleep inhibitor against a fake logind on a private bus, driven by the
// shared screen flow as both front ends drive it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "app/LogindInhibit.h"
#include "app/ScreenFlow.h"
#include "app/SleepGuardGroup.h"
#include "app/SleepInhibitor.h"
#include "app/clsEnviron.h"
#include "sequence/SeqResult.h"
#include "tests/app/ScriptedParts.h"
#include "tests/support/FakeLogind.h"

namespace {

using zqtest::FakeLogind;
using zqtest::Inhibitor;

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
        flow = std::make_unique<ScreenFlow>(seq, finder, *environment, clock, view);
        flow->SetSleepGuard(inhibitor.get());
    }
    void TearDown() override {
        flow.reset();
        inhibitor.reset();
        ASSERT_TRUE(logind->WaitForCount(0));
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
        inhibitor->WaitForAnswer();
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
        EXPECT_TRUE(inhibitor->Held());
    }

    static FakeLogind* logind;
    QTemporaryDir lockFolder;
    std::unique_ptr<clsEnviron> environment;
    ScriptedSequence seq;
    ScriptedFinder finder;
    ManualTickClock clock{1000};
    NullView view;
    std::unique_ptr<SleepInhibitor> inhibitor;
    std::unique_ptr<ScreenFlow> flow;
};

FakeLogind* SleepInhibitTest::logind = nullptr;

TEST_F(SleepInhibitTest, HeldFromTheSelectByteUntilTheUpdateIsComplete) {
    StartWriting();
    Step(kStIdle, false, kEventFinished);
    EXPECT_TRUE(logind->WaitForCount(0));
    EXPECT_FALSE(inhibitor->Held());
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
    ScreenFlow flowB(seqB, finder, *environment, clock, view);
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
    EXPECT_TRUE(inhibitor->Held());
    stepB(kStApplicationWrite, true);
    stepB(kStStandby, false, kFailBlockWrite);
    EXPECT_TRUE(logind->WaitForCount(0));

    // A radio whose run is dropped in the middle of its writing lets go too.
    stepB(kStSelectArea, false);
    inhibitor->WaitForAnswer();
    EXPECT_TRUE(inhibitor->Held());
    flowB.SetSleepGuard(nullptr);
    seatB.reset();
    EXPECT_FALSE(inhibitor->Held());
    EXPECT_TRUE(logind->WaitForCount(0));
}

TEST(SleepInhibitor, WithoutASystemBusTheUpdateGoesOnAndSaysSoOnce) {
    QTemporaryDir nowhere;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + nowhere.path() + "/none").toUtf8());
    SleepInhibitor inhibitor;
    testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        inhibitor.Hold(true);
        inhibitor.WaitForAnswer();
        EXPECT_FALSE(inhibitor.Held());
        inhibitor.Hold(false);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("may sleep"), std::string::npos) << said;
}

// A bus socket that takes the connection and never says a word: the caller
// is not held up, and the ask ends by its deadline.
TEST(SleepInhibitor, AFrozenBusHoldsNothingUp) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString() + "/frozen";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + path.c_str());
    testing::internal::CaptureStderr();
    {
        SleepInhibitor inhibitor;
        inhibitor.Hold(true);  // returns while the bus is still being asked
        EXPECT_FALSE(inhibitor.Held());
        inhibitor.WaitForAnswer();
        EXPECT_FALSE(inhibitor.Held());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("did not answer"), std::string::npos) << said;
    close(listener);
}

TEST(BusAddress, SocketPathsInTheOrderGiven) {
    struct Case {
        std::string address;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"unix:path=/run/dbus/system_bus_socket", {"/run/dbus/system_bus_socket"}},
        {"unix:abstract=/tmp/dbus-x,guid=12ab", {std::string(1, '\0') + "/tmp/dbus-x"}},
        {"tcp:host=localhost,port=1;unix:path=/a%20b", {"/a b"}},
        {"unix:guid=1,path=/p;unix:path=/q", {"/p", "/q"}},
        {"", {}},
        {"unix:path=", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(BusSocketPaths(c.address), c.paths);
    }
}

}  // namespace
