#pragma once
#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "platform/UserSocket.h"

// A second start of the window asks the running updater to come to the front
// through a socket of the user's beside the lock, instead of ending unseen.
// Both ends check that the other is a process of the same user; a name that
// another user took is gone round as the lock goes round its own.

// The running updater's side: listens while it lives; Called() on each call.
class InstanceCallServer : public QObject {
    Q_OBJECT

  public:
    explicit InstanceCallServer(const platform::UserSocketNames& names, QObject* parent = nullptr);
    ~InstanceCallServer() override;
    InstanceCallServer(const InstanceCallServer&) = delete;
    InstanceCallServer& operator=(const InstanceCallServer&) = delete;

    bool Listening() const { return fd >= 0; }
    // Why it does not listen, in the system's words.
    const std::string& Problem() const { return problem; }

  signals:
    void Called();

  private:
    void TakeCalls();

    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::string problem;
};

// The second start's side: true when a running updater of this user took the
// call within `timeoutMs`.
bool CallRunningUpdater(const platform::UserSocketNames& names, int timeoutMs);
