#include "platform/InstanceLock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileHolders.h"
#include "platform/UserSocket.h"

namespace platform {

InstanceLock::InstanceLock(std::string_view name, std::string_view scope) {
    key = name;
    if (!scope.empty()) {
        key += "/";
        key += scope;
    }
    socketName = UserSocketName(key);
    failure.name = socketName;
    const int listening = ListenOnUserSocket(socketName);
    if (listening >= 0) {
        fd = listening;
        return;
    }
    if (listening != -EADDRINUSE) {
        failure.kind = LockFailureKind::kCannotCreate;
        failure.detail = std::strerror(-listening);
        return;
    }
    failure.kind = LockFailureKind::kHeldByOther;
    LearnHolder();
}

// The holder listens from the instant it binds, so the kernel tells who it
// is; a process of another user may have bound our name to block us, and is
// then named as what it is, never as an updater of ours.
void InstanceLock::LearnHolder() {
    const int connection = ConnectToUserSocket(socketName);
    if (connection < 0) return;
    const std::optional<PeerCredentials> peer = PeerOf(connection);
    close(connection);
    if (!peer) return;
    if (peer->uid != geteuid()) {
        failure.kind = LockFailureKind::kHeldByOtherUser;
        failure.holderUid = peer->uid;
    }
    failure.holderPid = peer->pid;
    if (peer->pid > 0) failure.holderName = ProcessName(peer->pid);
}

std::string InstanceLock::SiblingName(std::string_view suffix) const {
    std::string sibling = key;
    sibling += suffix;
    return UserSocketName(sibling);
}

InstanceLock::~InstanceLock() {
    if (fd >= 0) close(fd);
}

}  // namespace platform
