#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class LockFailureKind : uint8_t {
    kNone,             // held by this object
    kHeldByOther,      // another updater of this user holds it
    kHeldByOtherUser,  // a process of another user took its name
    kCannotCreate,     // the system refused the socket
};

// Why the lock is not held, as data for the front ends to put in words.
struct LockFailure {
    LockFailureKind kind = LockFailureKind::kNone;
    std::string name;  // the lock's socket name
    // kHeldByOther, kHeldByOtherUser: the holding process, when the kernel
    // tells (pid 0 when not).
    int holderPid = 0;
    std::string holderName;
    uid_t holderUid = 0;  // kHeldByOtherUser
    std::string detail;   // kCannotCreate: the system's words
};

// A per-user, per-host, process-lifetime lock named by a text: a listening
// socket bound to the user's abstract socket name (see UserSocket.h). The
// kernel frees the name when the process ends, however it ends, so a crashed
// run never blocks the next one; nothing of it is on disk, so neither a
// network home shared by several hosts nor the run's environment changes it.
class InstanceLock {
  public:
    // Tries the lock at once (never waits). A non-empty `scope` keeps a lock
    // apart from others of the same name (tests, each in a folder of its own).
    explicit InstanceLock(std::string_view name, std::string_view scope = "");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock; false when another process does
    // or the lock could not be made.
    bool Held() const { return fd >= 0; }
    // The socket name, also when the lock is not held.
    const std::string& Name() const { return socketName; }
    // The socket name of this lock's name with `suffix` appended: a socket
    // of the holder's beside the lock.
    std::string SiblingName(std::string_view suffix) const;
    const LockFailure& Failure() const { return failure; }

  private:
    void LearnHolder();

    int fd = -1;
    std::string key;  // the name and scope, before they become a socket name
    std::string socketName;
    LockFailure failure;
};

}  // namespace platform
