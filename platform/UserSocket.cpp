#include "platform/UserSocket.h"

#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform {
namespace {

constexpr char kPrefix[] = "zq5310-update/";
// The leading '\0' that marks an abstract name takes one byte of sun_path.
constexpr size_t kLongestName = sizeof(sockaddr_un::sun_path) - 1;
constexpr size_t kHashText = 17;  // '#' and 16 hex digits

uint64_t Fnv1a(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The address's length counts the name's bytes only: abstract names are not
// zero-terminated, and padding would make another name.
socklen_t Address(const std::string& socketName, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const size_t length = std::min(socketName.size(), kLongestName);
    std::memcpy(address.sun_path + 1, socketName.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string UserPrefix() {
    return kPrefix + std::to_string(geteuid()) + "/";
}

}  // namespace

bool UserSocketNames::Contains(std::string_view socketName) const {
    return socketName == primary ||
           (socketName.size() > alternatePrefix.size() &&
            socketName.substr(0, alternatePrefix.size()) == alternatePrefix);
}

// The family's prefix is short whatever the name, so that every alternate fits.
UserSocketNames UserSocketNamesOf(std::string_view name) {
    UserSocketNames names;
    names.primary = UserSocketName(name);
    names.alternatePrefix = UserPrefix() + "#" + Hex(Fnv1a(names.primary)) + "/";
    return names;
}

std::string AlternateSocketName(const UserSocketNames& names) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Unguessable enough when the kernel cannot help: a squatter would
        // have to bind this very name in the same instant.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        random = Fnv1a(std::to_string(getpid()) + "/" + std::to_string(now.tv_nsec));
    }
    return names.alternatePrefix + Hex(random);
}

SocketSurvey OwnListeners(const UserSocketNames& names) {
    SocketSurvey survey = SurveyListeningSockets();
    std::vector<ListeningSocket> own;
    for (ListeningSocket& socket : survey.sockets) {
        if (socket.uid != geteuid() || !names.Contains(socket.name)) continue;
        if (socket.name == names.primary)
            own.insert(own.begin(), std::move(socket));
        else
            own.push_back(std::move(socket));
    }
    survey.sockets = std::move(own);
    return survey;
}

std::string UserSocketName(std::string_view name) {
    std::string whole = UserPrefix();
    whole += name;
    if (whole.size() <= kLongestName) return whole;
    char hash[kHashText + 1];
    std::snprintf(hash, sizeof hash, "#%016llx", static_cast<unsigned long long>(Fnv1a(whole)));
    return whole.substr(0, kLongestName - kHashText) + hash;
}

int ListenOnUserSocket(const std::string& socketName) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    sockaddr_un address;
    const socklen_t length = Address(socketName, address);
    // A deep backlog: the lock's holder never accepts, and every second start
    // that asks who it is waits in this queue until the holder ends.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

int ConnectToUserSocket(const std::string& socketName) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -errno;
    sockaddr_un address;
    const socklen_t length = Address(socketName, address);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const int error = errno;
        close(fd);
        return -error;
    }
    return fd;
}

std::optional<PeerCredentials> PeerOf(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

}  // namespace platform
