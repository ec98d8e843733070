// The sleep inhibitor against a fake logind on a private bus, driven by the
// shared screen flow as both front ends drive it.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

#include "app/ScreenFlow.h"
#include "app/SleepInhibitor.h"
#include "app/clsEnviron.h"
#include "sequence/SeqResult.h"
#include "tests/app/ScriptedParts.h"

namespace {

constexpr int kWaitMs = 10000;

struct Inhibitor {
    QString what, who, why, mode;
};

class NullView final : public FlowView {
  public:
    void ShowScreenNumber(int, bool) override {}
    void Beep() override {}
    void CloseOnConfirm() override {}
};

// A private bus with logind's fake on it, standing in for the system bus.
class FakeLogind {
  public:
    FakeLogind() {
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForStarted() || !bus.waitForReadyRead(kWaitMs)) return;
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", address);
        logind.setProcessEnvironment(env);
        logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        logind.start("/usr/bin/python3", {"-m", "dbusmock", "--system", "--template", "logind"});
        const QDBusConnection test = Connection();
        for (QDeadlineTimer t(kWaitMs); !t.hasExpired(); QThread::msleep(20)) {
            if (test.interface()->isServiceRegistered("org.freedesktop.login1")) {
                ready = true;
                break;
            }
        }
    }
    ~FakeLogind() {
        QDBusConnection::disconnectFromBus("fake-logind-test");
        for (QProcess* p : {&logind, &bus}) {
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished();
        }
    }
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    QDBusConnection Connection() const {
        return QDBusConnection::connectToBus(address, "fake-logind-test");
    }

    std::vector<Inhibitor> Inhibitors() const {
        const QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "ListInhibitors");
        const QDBusMessage reply = Connection().call(call);
        std::vector<Inhibitor> list;
        if (reply.type() != QDBusMessage::ReplyMessage) return list;
        const QDBusArgument array = reply.arguments().at(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            Inhibitor i;
            uint uid = 0, pid = 0;
            array.beginStructure();
            array >> i.what >> i.who >> i.why >> i.mode >> uid >> pid;
            array.endStructure();
            list.push_back(i);
        }
        array.endArray();
        return list;
    }

    // logind sees a lock go when its descriptor closes, a moment later.
    bool WaitForCount(size_t count) const {
        for (QDeadlineTimer t(kWaitMs); !t.hasExpired(); QThread::msleep(10)) {
            if (Inhibitors().size() == count) return true;
        }
        return false;
    }

    QProcess bus;
    QProcess logind;
    QString address;
    bool ready = false;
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

TEST(SleepInhibitor, WithoutASystemBusTheUpdateGoesOnAndSaysSoOnce) {
    QTemporaryDir nowhere;
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + nowhere.path() + "/none").toUtf8());
    SleepInhibitor inhibitor;
    testing::internal::CaptureStderr();
    for (int run = 0; run < 2; ++run) {
        inhibitor.Hold(true);
        EXPECT_FALSE(inhibitor.Held());
        inhibitor.Hold(false);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("may sleep"), std::string::npos) << said;
}

}  // namespace
