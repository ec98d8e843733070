/*
 * Inspects a path with a single lstat and returns the first objection found, so the order of the
 * tests decides which reason the caller reads.
 */
#include "platform/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
// Write bits of group and others: 0775 & 022 leaves 020 and is refused, 0755 & 022 leaves 0 and
// passes.
constexpr mode_t kWritableByOthers = 022;
}  // namespace

FolderOwner FolderOwner::Self() {
    return {geteuid(), getegid()};
}

std::string PrivateFolder::Problem(const std::string& path, const FolderOwner& owner,
                                   bool* missing) {
    if (missing != nullptr) *missing = false;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        const int error = errno;
        // ENOTDIR means that something above the last name is not a folder, so nothing can exist
        // at this path either.
        if (missing != nullptr) *missing = error == ENOENT || error == ENOTDIR;
        return "cannot inspect " + path + ": " + std::strerror(error);
    }
    if (S_ISLNK(info.st_mode)) return path + " is a link, not a folder";
    if (!S_ISDIR(info.st_mode)) return path + " is not a folder";
    if (info.st_uid != owner.uid) return path + " belongs to another user";
    if ((info.st_mode & kWritableByOthers) != 0) return path + " can be written by other users";
    return {};
}

}  // namespace platform
