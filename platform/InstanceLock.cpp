#include "platform/InstanceLock.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/FileHolders.h"

namespace platform {

InstanceLock::InstanceLock(std::string_view name, std::string_view scope) {
    key = name;
    if (!scope.empty()) {
        key += "/";
        key += scope;
    }
    names = UserSocketNamesOf(key);
    failure.name = names.primary;
    const int listening = TakeAName();
    if (failure.kind != LockFailureKind::kNone) return;
    if (listening < 0) {
        failure.kind = LockFailureKind::kCannotCreate;
        failure.detail = std::strerror(-listening);
        return;
    }
    CheckTheFamily(listening);
}

// The lock's own name when it is free; another of its family when a process
// of another user sits on it. Sets the failure when a run of ours holds it.
int InstanceLock::TakeAName() {
    heldName = names.primary;
    const int listening = ListenOnUserSocket(heldName);
    if (listening != -EADDRINUSE) return listening;
    if (PrimaryHeldByThisUser()) {
        HeldBy(names.primary);
        return -EADDRINUSE;
    }
    if (failure.kind != LockFailureKind::kNone) return -EADDRINUSE;
    heldName = AlternateSocketName(names);
    return ListenOnUserSocket(heldName);
}

// Told by the kernel's list, which no other user can fake. A name bound
// without listening is nobody's lock: a run listens from the instant it binds.
bool InstanceLock::PrimaryHeldByThisUser() {
    const SocketSurvey own = OwnListeners(names);
    if (own.ok) return !own.sockets.empty() && own.sockets.front().name == names.primary;
    // Without the kernel's list there is no going round the name: the
    // holder's credentials on a connection tell what it is.
    const std::optional<PeerCredentials> peer = HeldBy(names.primary);
    if (!peer || peer->uid == geteuid()) return true;
    failure.kind = LockFailureKind::kHeldByOtherUser;
    return false;
}

// Another run of ours may hold a name of the family that was free to it: it
// bound before this run listed, so the list shows it.
void InstanceLock::CheckTheFamily(int listening) {
    const SocketSurvey own = OwnListeners(names);
    if (!own.ok && heldName != names.primary) {
        close(listening);
        failure.kind = LockFailureKind::kCannotCreate;
        failure.detail = std::string("the kernel does not list its sockets (") +
                         std::strerror(own.error) + "), and another user holds the name";
        return;
    }
    for (const ListeningSocket& other : own.sockets) {
        if (other.name == heldName) continue;
        close(listening);
        HeldBy(other.name);
        return;
    }
    fd = listening;
}

// The holder as the kernel names it on a connection; its process stays
// unnamed when the connection cannot be made (its queue is full).
std::optional<PeerCredentials> InstanceLock::HeldBy(const std::string& socketName) {
    failure.kind = LockFailureKind::kHeldByOther;
    const int connection = ConnectToUserSocket(socketName);
    if (connection < 0) return std::nullopt;
    const std::optional<PeerCredentials> peer = PeerOf(connection);
    close(connection);
    if (!peer) return std::nullopt;
    failure.holderUid = peer->uid;
    failure.holderPid = peer->pid;
    if (peer->pid > 0) failure.holderName = ProcessName(peer->pid);
    return peer;
}

UserSocketNames InstanceLock::SiblingNames(std::string_view suffix) const {
    std::string sibling = key;
    sibling += suffix;
    return UserSocketNamesOf(sibling);
}

InstanceLock::~InstanceLock() {
    if (fd >= 0) close(fd);
}

}  // namespace platform
