#pragma once
#include <functional>
#include <string>

#include "platform/PrivateFolder.h"

namespace platform {

// An exclusive lock on a file of a private folder, taken with a bounded
// wait. The file is opened so that nothing planted there can block the open
// (a FIFO, a device) and must be a regular file of its owner.
class LockFile {
  public:
    // Sleeps for the given milliseconds; tests put a clock of their own here.
    using Sleeper = std::function<void(int ms)>;

    static constexpr int kWaitMs = 5000;
    static constexpr int kRetryMs = 20;

    LockFile() = default;
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // Creates `path` when missing (0600, given to `owner`) and locks it,
    // waiting up to `waitMs` for another holder. False with the reason.
    bool Take(const std::string& path, const FolderOwner& owner, int waitMs = kWaitMs,
              const Sleeper& sleep = nullptr);
    const std::string& Problem() const { return problem; }
    int Handle() const { return fd; }

  private:
    int fd = -1;
    std::string problem;
};

}  // namespace platform
