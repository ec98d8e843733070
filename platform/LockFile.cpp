#include "platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kPrivateFileMode = 0600;

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

LockFile::~LockFile() {
    if (fd >= 0) close(fd);
}

bool LockFile::Take(const std::string& path, const FolderOwner& owner, int waitMs,
                    const Sleeper& sleep) {
    // The lock needs no writing, so a file that a restrictive umask left
    // read-only still serves. O_NONBLOCK: a FIFO put in its place must not
    // hold the open until a writer comes.
    const int opened =
        open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
             kPrivateFileMode);
    if (opened < 0) {
        const int error = errno;
        problem = error == ELOOP ? "cannot lock " + path + ": it is a link"
                                 : Because("cannot lock " + path, error);
        return false;
    }
    struct stat info {};
    if (fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = "cannot lock " + path + ": not a regular file";
        close(opened);
        return false;
    }
    if (info.st_uid != owner.uid &&
        !(geteuid() == 0 && fchown(opened, owner.uid, owner.gid) == 0)) {
        problem = "cannot lock " + path + ": it belongs to another user";
        close(opened);
        return false;
    }
    if (fchmod(opened, kPrivateFileMode) != 0) {
        problem = Because("cannot make " + path + " private", errno);
        close(opened);
        return false;
    }
    for (int waited = 0;; waited += kRetryMs) {
        if (flock(opened, LOCK_EX | LOCK_NB) == 0) {
            fd = opened;
            return true;
        }
        const int error = errno;
        if ((error != EWOULDBLOCK && error != EINTR) || waited >= waitMs) {
            problem = Because("cannot lock " + path, error);
            break;
        }
        if (sleep)
            sleep(kRetryMs);
        else
            usleep(kRetryMs * 1000);
    }
    close(opened);
    return false;
}

}  // namespace platform
