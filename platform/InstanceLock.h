#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/UserSocket.h"

namespace platform {

enum class LockFailureKind : uint8_t {
    kNone,             // held by this object
    kHeldByOther,      // another updater of this user holds it
    kHeldByOtherUser,  // a process of another user took its name, and the
                       // kernel cannot list who listens where to go round it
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
//
// Any local user may bind that name first. A name held by another user is
// gone round: the lock is then taken on an unguessable name of its family,
// and a run holds the lock only while no other socket of this user listens
// anywhere in the family, as the kernel lists them after it bound its own;
// of two runs that bind at once, the later sees the earlier, so at most one
// goes on.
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
    // The lock's own socket name, also when the lock is not held or was
    // taken on another name of its family.
    const std::string& Name() const { return names.primary; }
    // The name the lock is held on.
    const std::string& HeldName() const { return heldName; }
    // The socket names of this lock's name with `suffix` appended: a socket
    // of the holder's beside the lock.
    UserSocketNames SiblingNames(std::string_view suffix) const;
    const LockFailure& Failure() const { return failure; }

  private:
    int TakeAName();
    bool PrimaryHeldByThisUser();
    void CheckTheFamily(int listening);
    std::optional<PeerCredentials> HeldBy(const std::string& socketName);

    int fd = -1;
    std::string key;  // the name and scope, before they become a socket name
    UserSocketNames names;
    std::string heldName;
    LockFailure failure;
};

}  // namespace platform
