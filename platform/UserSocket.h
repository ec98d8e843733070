#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SocketSurvey.h"

namespace platform {

// Sockets in the kernel's abstract namespace, named for the user: nothing on
// disk to plant, share over a network home or leave behind, and a name that
// always fits. The namespace belongs to the host (its network namespace), and
// anyone there may bind any name: a peer is trusted only after its
// credentials are checked.

struct PeerCredentials {
    int pid = 0;  // 0 when the peer lives in another process namespace
    uid_t uid = 0;
};

// "zq5310-update/<effective uid>/<name>", with the end of a name too long for
// a socket address replaced by a hash of the whole.
std::string UserSocketName(std::string_view name);

// The names one meeting place of the user's processes may have: its own, and,
// since another user may bind that one first, a family of names beside it
// that end in random digits nobody can guess. Which of them are the user's is
// told by the kernel (SocketSurvey.h), never by the name.
struct UserSocketNames {
    std::string primary;
    std::string alternatePrefix;
    bool Contains(std::string_view socketName) const;
};
UserSocketNames UserSocketNamesOf(std::string_view name);
// A fresh name of the family, never the primary one.
std::string AlternateSocketName(const UserSocketNames& names);
// The sockets of this user listening on names of the family, as the kernel
// lists them, the primary first.
SocketSurvey OwnListeners(const UserSocketNames& names);

// A listening, non-blocking socket bound to `socketName`, or -errno
// (-EADDRINUSE when another process holds the name).
int ListenOnUserSocket(const std::string& socketName);

// A socket connected to `socketName`, or -errno (-ECONNREFUSED when nobody
// listens there). Never waits.
int ConnectToUserSocket(const std::string& socketName);

// Who is at the other end of a connected socket.
std::optional<PeerCredentials> PeerOf(int fd);

}  // namespace platform
