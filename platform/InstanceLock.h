#pragma once
#include <string>
#include <string_view>

namespace platform {

// A per-user, process-lifetime lock named by a text: an exclusive flock on a
// file in a folder private to the user. The kernel drops it when the process
// ends, however it ends, so a crashed run never blocks the next one.
class InstanceLock {
  public:
    // Tries the lock at once (never waits). folder "" means LockFolder().
    explicit InstanceLock(std::string_view name, const std::string& folder = "");
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this object holds the lock; false when another process does
    // or the lock could not be made.
    bool Held() const { return fd >= 0; }
    const std::string& Path() const { return path; }

  private:
    int fd = -1;
    std::string path;
};

// The user's private folder for the lock: $XDG_RUNTIME_DIR when it is a folder
// owned by this user and closed to others, otherwise $HOME/.cache (made when
// missing, same checks); "" when neither qualifies. A folder anyone else can
// write to is never used, so another user cannot plant or hold the lock.
std::string LockFolder();

// The lock file's name for a lock name: characters other than letters, digits,
// '-', '.' and '_' become '_', and ".lock" is appended.
std::string LockFileName(std::string_view name);

}  // namespace platform
