#include "app/InstanceCall.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The holder's answer: it took the call and comes to the front.
constexpr char kAnswer[] = "front\n";
constexpr size_t kAnswerSize = sizeof kAnswer - 1;

bool SameUser(int fd) {
    const std::optional<platform::PeerCredentials> peer = platform::PeerOf(fd);
    return peer && peer->uid == geteuid();
}

bool CallOn(const std::string& socketName, int timeoutMs) {
    const int fd = platform::ConnectToUserSocket(socketName);
    if (fd < 0) return false;
    bool answered = false;
    if (SameUser(fd)) {
        pollfd watch{fd, POLLIN, 0};
        char answer[kAnswerSize] = {};
        answered =
            poll(&watch, 1, timeoutMs) == 1 &&
            recv(fd, answer, sizeof answer, MSG_WAITALL) == static_cast<ssize_t>(kAnswerSize) &&
            std::memcmp(answer, kAnswer, kAnswerSize) == 0;
    }
    close(fd);
    return answered;
}

}  // namespace

// The holder of the lock is the only updater of this user: whoever sits on
// the call's own name is someone else, and the call is taken beside it.
InstanceCallServer::InstanceCallServer(const platform::UserSocketNames& names, QObject* parent)
    : QObject(parent) {
    std::string socketName = names.primary;
    int listening = platform::ListenOnUserSocket(socketName);
    if (listening == -EADDRINUSE) {
        socketName = platform::AlternateSocketName(names);
        listening = platform::ListenOnUserSocket(socketName);
    }
    if (listening < 0) {
        problem = "@" + socketName + ": " + std::strerror(-listening);
        return;
    }
    fd = listening;
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &InstanceCallServer::TakeCalls);
}

InstanceCallServer::~InstanceCallServer() {
    notifier.reset();
    if (fd >= 0) close(fd);
}

// Anyone on the host can connect to an abstract name: a caller of another
// user is hung up on without a word.
void InstanceCallServer::TakeCalls() {
    for (;;) {
        const int caller = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (caller < 0) return;
        if (SameUser(caller)) {
            emit Called();
            (void)send(caller, kAnswer, kAnswerSize, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        close(caller);
    }
}

// The kernel's list tells where this user's sockets listen; without it, only
// the call's own name is tried.
bool CallRunningUpdater(const platform::UserSocketNames& names, int timeoutMs) {
    const platform::SocketSurvey own = platform::OwnListeners(names);
    if (!own.ok) return CallOn(names.primary, timeoutMs);
    for (const platform::ListeningSocket& socket : own.sockets)
        if (CallOn(socket.name, timeoutMs)) return true;
    return false;
}
