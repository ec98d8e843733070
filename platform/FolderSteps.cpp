#include "platform/FolderSteps.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool MayPassThrough(int fd, const FolderOwner& owner) {
    if (geteuid() != 0) return true;
    struct stat info {};
    return fstat(fd, &info) == 0 && (info.st_uid == 0 || info.st_uid == owner.uid);
}

bool IsLink(int parent, const std::string& name) {
    struct stat link {};
    return fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
}

bool TrustedLink(int parent, const std::string& name) {
    struct stat link {};
    return fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
           (link.st_uid == 0 || link.st_uid == geteuid());
}

class Steps {
  public:
    Steps(const std::string& p, const FolderOwner& o, bool m) : target(p), owner(o), make(m) {}

    // The folder `name` in `parent`; -1 with the problem set.
    int Next(int parent, const std::string& name, const std::string& reached, bool last) {
        bool made = false;
        for (;;) {
            int fd = openat(parent, name.c_str(), kFolderFlags | O_NOFOLLOW);
            // A link met with O_NOFOLLOW fails as "not a folder" (or as a loop).
            if (fd < 0 && (errno == ENOTDIR || errno == ELOOP) && IsLink(parent, name)) {
                if (!TrustedLink(parent, name)) return Fail(reached + " is a link, not a folder");
                fd = openat(parent, name.c_str(), kFolderFlags);
            }
            if (fd >= 0) return Entered(fd, reached, made);
            const int error = errno;
            if (error == ENOTDIR && last) return Fail(target + " is not a folder");
            missing = (error == ENOENT || error == ENOTDIR) && !make;
            if (error != ENOENT || !make || made)
                return Fail(Because((make ? "cannot create " : "cannot open ") + target, error));
            // Made here, then opened like any other: if something took its
            // place meanwhile, it is judged as found.
            if (mkdirat(parent, name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
                return Fail(Because("cannot create " + target, errno));
            made = true;
        }
    }

    std::string problem;
    bool missing = false;

  private:
    int Entered(int fd, const std::string& reached, bool made) {
        if (!MayPassThrough(fd, owner)) {
            close(fd);
            return Fail(reached + " belongs to another user");
        }
        // The umask may have taken even the owner's rights from a new folder.
        if (made && fchmod(fd, kPrivateFolderMode) != 0) {
            const int error = errno;
            close(fd);
            return Fail(Because("cannot make " + reached + " private", error));
        }
        return fd;
    }
    int Fail(std::string why) {
        problem = std::move(why);
        return -1;
    }

    const std::string& target;
    const FolderOwner& owner;
    bool make;
};

}  // namespace

OpenedFolder OpenFolderSteps(const std::string& path, const FolderOwner& owner, bool make) {
    OpenedFolder result;
    if (path.empty() || path[0] != '/') {
        result.problem = "\"" + path + "\" is not an absolute path";
        return result;
    }
    int fd = open("/", kFolderFlags);
    if (fd < 0) {
        result.problem = Because("cannot open /", errno);
        return result;
    }
    Steps steps(path, owner, make);
    std::string reached;
    for (size_t start = 1; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, slash - start);
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        reached += "/" + name;
        if (name == "..") {
            close(fd);
            result.problem = path + " goes up a folder (\"..\")";
            return result;
        }
        const int next =
            steps.Next(fd, name, reached, path.find_first_not_of("/.", start) == std::string::npos);
        close(fd);
        if (next < 0) {
            result.problem = steps.problem;
            result.missing = steps.missing;
            return result;
        }
        fd = next;
    }
    result.fd = fd;
    return result;
}

}  // namespace platform
