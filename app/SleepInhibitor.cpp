#include "app/SleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <atomic>
#include <iostream>

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr char kWhat[] = "sleep:shutdown:idle";
constexpr char kWho[] = "ZQ-5310 firmware update";
constexpr char kWhy[] = "Writing the radio's firmware";
constexpr char kMode[] = "block";
// A bus that does not answer must not hold up the writing for long.
constexpr int kCallTimeoutMs = 2000;

// Each inhibitor has a connection of its own, so it reads the bus address
// when it is made and closes it when it goes.
QString NextConnectionName() {
    static std::atomic<int> count{0};
    return QStringLiteral("zq5310-inhibitor-%1").arg(++count);
}

}  // namespace

SleepInhibitor::SleepInhibitor() : connectionName(NextConnectionName()) {}

SleepInhibitor::~SleepInhibitor() {
    Release();
    QDBusConnection::disconnectFromBus(connectionName);
}

void SleepInhibitor::Hold(bool writing) {
    if (writing == wanted) return;
    wanted = writing;
    if (writing)
        Take();
    else
        Release();
}

void SleepInhibitor::Take() {
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
    QString failure;
    if (!bus.isConnected()) {
        failure = QStringLiteral("no system bus");
    } else {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
        call << QString(kWhat) << QString(kWho) << QString(kWhy) << QString(kMode);
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid() && reply.value().isValid())
            lock = reply.value();
        else
            failure = reply.error().message();
    }
    if (failure.isEmpty() || warned) return;
    warned = true;
    std::cerr << "The computer may sleep during the update (" << failure.toStdString() << ").\n";
}

// logind lets the lock go when its last descriptor closes.
void SleepInhibitor::Release() {
    lock = QDBusUnixFileDescriptor();
}
