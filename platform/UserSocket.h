#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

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

// A listening, non-blocking socket bound to `socketName`, or -errno
// (-EADDRINUSE when another process holds the name).
int ListenOnUserSocket(const std::string& socketName);

// A socket connected to `socketName`, or -errno (-ECONNREFUSED when nobody
// listens there). Never waits.
int ConnectToUserSocket(const std::string& socketName);

// Who is at the other end of a connected socket.
std::optional<PeerCredentials> PeerOf(int fd);

}  // namespace platform
