#pragma once
// A private bus with logind's fake (python3-dbusmock's logind template) on it,
// standing in for the system bus: a program given its address as
// DBUS_SYSTEM_BUS_ADDRESS takes its inhibitor locks there.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <vector>

#include "tests/support/ChildEnvironment.h"

namespace zqtest {

// One entry of the ListInhibitors reply, without the uid and pid that come with it.
struct Inhibitor {
    QString what, who, why, mode;
};

// Started once per test program; `ready` says whether it came up.
class FakeLogind {
  public:
    static constexpr int kWaitMs = 10000;

    FakeLogind() {
        bus.setProcessEnvironment(ChildEnvironment().ForQProcess());
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForStarted() || !bus.waitForReadyRead(kWaitMs)) return;
        address = QString::fromUtf8(bus.readLine()).trimmed();
        logind.setProcessEnvironment(
            ChildEnvironment().Set("DBUS_SYSTEM_BUS_ADDRESS", address.toStdString()).ForQProcess());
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
        // Qt keeps connections by name, so later calls get the same connection back until the
        // destructor drops it.
        return QDBusConnection::connectToBus(address, "fake-logind-test");
    }

    std::vector<Inhibitor> Inhibitors() const {
        const QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "ListInhibitors");
        const QDBusMessage reply = Connection().call(call);
        std::vector<Inhibitor> list;
        // A failed call gives an empty list, which looks the same as no locks held.
        if (reply.type() != QDBusMessage::ReplyMessage) return list;
        const QDBusArgument array = reply.arguments().at(0).value<QDBusArgument>();
        array.beginArray();
        while (!array.atEnd()) {
            Inhibitor i;
            uint uid = 0, pid = 0;
            array.beginStructure();
            // The fields must be read in the reply's order, including the two that are not kept.
            array >> i.what >> i.who >> i.why >> i.mode >> uid >> pid;
            array.endStructure();
            list.push_back(i);
        }
        array.endArray();
        return list;
    }

    // How many times Inhibit was called since the fake started.
    int InhibitCalls() const {
        QDBusMessage call =
            QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.DBus.Mock", "GetMethodCalls");
        call << QString("Inhibit");
        const QDBusMessage reply = Connection().call(call);
        // -1 tells a failed call from a count of zero.
        if (reply.type() != QDBusMessage::ReplyMessage) return -1;
        const QDBusArgument array = reply.arguments().at(0).value<QDBusArgument>();
        int count = 0;
        array.beginArray();
        while (!array.atEnd()) {
            qulonglong time = 0;
            QVariantList arguments;
            array.beginStructure();
            array >> time >> arguments;
            array.endStructure();
            ++count;
        }
        array.endArray();
        return count;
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

}  // namespace zqtest
