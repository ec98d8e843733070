#pragma once
#include <QLocalServer>
#include <QObject>
#include <string>

// A second start of the window asks the running updater to come to the front
// through a local socket beside the lock, instead of ending unseen.

// The running updater's side: listens while it lives; Called() on each call.
class InstanceCallServer : public QObject {
    Q_OBJECT

  public:
    // `path` must lie beside a lock this process holds: a socket left there by
    // a crashed run is removed first.
    explicit InstanceCallServer(const std::string& path, QObject* parent = nullptr);
    bool Listening() const { return server.isListening(); }

  signals:
    void Called();

  private:
    void TakeCall();

    QLocalServer server;
};

// The second start's side: true when a running updater took the call.
bool CallRunningUpdater(const std::string& path, int timeoutMs);
