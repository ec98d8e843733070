#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

std::string EnvFolder(const char* variable) {
    const char* value = std::getenv(variable);
    return (value != nullptr && value[0] == '/') ? std::string(value) : std::string();
}

// Owned by us, a real folder (not a link to one) and not writable by group or others.
bool IsPrivateFolder(const std::string& folder) {
    struct stat info {};
    if (folder.empty() || lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

bool IsSafeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string LockFileName(std::string_view name) {
    std::string file;
    file.reserve(name.size() + 5);
    for (char c : name) file.push_back(IsSafeChar(c) ? c : '_');
    // A name of dots alone must not become "." or "..".
    if (file.empty() || file.find_first_not_of('.') == std::string::npos) file.insert(0, "_");
    return file + ".lock";
}

std::string LockFolder() {
    const std::string runtime = EnvFolder("XDG_RUNTIME_DIR");
    if (IsPrivateFolder(runtime)) return runtime;
    const std::string home = EnvFolder("HOME");
    if (home.empty()) return {};
    const std::string cache = home + "/.cache";
    mkdir(cache.c_str(), kPrivateFolderMode);  // fails harmlessly when it exists
    return IsPrivateFolder(cache) ? cache : std::string();
}

InstanceLock::InstanceLock(std::string_view name, const std::string& folder) {
    const std::string where = folder.empty() ? LockFolder() : folder;
    if (where.empty()) return;
    path = where + "/" + LockFileName(name);
    // O_NOFOLLOW: a link planted in place of the file is refused, not followed.
    const int opened =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kLockFileMode);
    if (opened < 0) return;
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        close(opened);
        return;
    }
    fd = opened;
}

InstanceLock::~InstanceLock() {
    // The file stays: removing it would let a third process lock a fresh file
    // while a second still holds the old one.
    if (fd >= 0) close(fd);
}

}  // namespace platform
