#include "app/InstanceCall.h"

#include <QLocalSocket>

namespace {
constexpr char kCallWord[] = "front\n";
}

InstanceCallServer::InstanceCallServer(const std::string& path, QObject* parent) : QObject(parent) {
    if (path.empty()) return;
    const QString name = QString::fromLocal8Bit(path.c_str());
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &InstanceCallServer::TakeCall);
    server.listen(name);
}

// Any caller that can reach the socket is this user's (the folder is private
// to the user), so the call's content is only checked, never trusted further.
void InstanceCallServer::TakeCall() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) return;
            if (socket->readLine(sizeof kCallWord) == kCallWord) emit Called();
            socket->disconnectFromServer();
        });
    }
}

bool CallRunningUpdater(const std::string& path, int timeoutMs) {
    if (path.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(path.c_str()));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kCallWord);
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    // The running updater hangs up once it has read the call.
    if (sent && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMs);
    return sent;
}
