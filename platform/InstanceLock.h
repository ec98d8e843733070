#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What kind of wrong a folder has, for the remedy the user is given.
enum class FolderProblemKind : uint8_t {
    kCannotMake,    // missing and cannot be made, not a folder, or cannot be read
    kNotOwner,      // another user's (as under sudo, which keeps the user's variables)
    kOpenToOthers,  // others may write in it
    kNoHome,        // no $HOME to find it by
};

// A folder that cannot hold the lock, and what is wrong with it.
struct FolderProblem {
    std::string folder;   // as named, e.g. "/home/alice/.local/state/zq5310-update"
    std::string problem;  // e.g. "belongs to user alice"
    FolderProblemKind kind = FolderProblemKind::kCannotMake;
};

enum class LockFailureKind : uint8_t {
    kNone,          // held by this object
    kHeldByOther,   // another updater holds it
    kNoFolder,      // no folder private to this user to put it in
    kCannotCreate,  // the folder is fine but the file cannot be made
};

// Why the lock is not held, as data for the front ends to put in words.
struct LockFailure {
    LockFailureKind kind = LockFailureKind::kNone;
    std::string path;  // the lock file (kHeldByOther, kCannotCreate)
    // kHeldByOther: the holding process, when /proc tells (pid 0 when not).
    int holderPid = 0;
    std::string holderName;
    std::vector<FolderProblem> folders;  // kNoFolder: each folder tried
    std::string detail;                  // kCannotCreate: the system's words
};

// The folder for the lock, or what is wrong with each candidate.
struct LockFolderChoice {
    std::string folder;  // "" when none qualifies
    std::vector<FolderProblem> problems;
};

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
    const LockFailure& Failure() const { return failure; }

  private:
    void Fail(LockFailureKind kind, int error);

    int fd = -1;
    std::string path;
    LockFailure failure;
};

// The user's private folder for the lock: the state folder
// (StateFolder::DefaultPath(), made when missing), whatever XDG_RUNTIME_DIR
// says, so that every run of one user meets at the same lock; "" when it is
// not a folder of this user's closed to others, so another user can neither
// plant nor hold the lock.
std::string LockFolder();
LockFolderChoice ChooseLockFolder();

// The lock file's name for a lock name: characters other than letters, digits,
// '-', '.' and '_' become '_', and ".lock" is appended.
std::string LockFileName(std::string_view name);

}  // namespace platform
