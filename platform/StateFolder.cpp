#include "platform/StateFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/FolderSteps.h"
#include "platform/LockFile.h"
#include "platform/OwnerFileAccess.h"

namespace platform {
namespace {

constexpr mode_t kPrivateFileMode = 0600;
// A state file is a few lines; anything much larger is not ours.
constexpr off_t kLargestFile = 1 << 20;
const char kProgramFolder[] = "zq5310-update";

// A relative or empty value counts as unset: with XDG_STATE_HOME=state and HOME=/home/u,
// DefaultPath() gives /home/u/.local/state/zq5310-update.
std::string AbsoluteEnv(const char* variable) {
    const char* value = std::getenv(variable);
    return (value != nullptr && value[0] == '/') ? std::string(value) : std::string();
}

std::string Because(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Must equal the number of X's that Replace() puts in its pattern, or RemoveStaleTemporaries()
// would match no leftovers.
constexpr size_t kTemporarySuffix = 6;  // mkostemp's XXXXXX

FolderResult CannotActAs(const FolderOwner& owner, const std::string& path) {
    return FolderResult::Failed("cannot work in " + path + " as user " + std::to_string(owner.uid) +
                                ": " + std::strerror(errno));
}

// Flushes the folder's own entries, which is what makes a rename in it last; the data of its files
// is flushed separately.
bool SyncFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

bool WriteAll(int fd, const std::string& contents) {
    size_t done = 0;
    while (done < contents.size()) {
        // write() may take fewer bytes than asked: if 6 of 10 go out, the next turn offers the
        // other 4. A return of 0 counts as failure, so the loop cannot spin without progress.
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

StateFolder::StateFolder(std::string folder, FolderOwner folderOwner, LockWait wait)
    : path(folder.empty() ? DefaultPath() : std::move(folder)),
      owner(folderOwner),
      lockWait(std::move(wait)) {}

std::string StateFolder::DefaultPath() {
    const std::string state = AbsoluteEnv("XDG_STATE_HOME");
    if (!state.empty()) return state + "/" + kProgramFolder;
    const std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home + "/.local/state/" + kProgramFolder;
    return {};
}

// Made step by step from the root folder down, as the owner: a root run for
// an invoking user makes nothing behind a link of theirs, and nothing they
// could not make themselves.
FolderResult StateFolder::Prepare() const {
    if (path.empty()) return Check();
    const OwnerFileAccess access(owner);
    if (!access.Ok()) return CannotActAs(owner, path);
    const OpenedFolder folder = OpenFolderSteps(path, owner, true);
    if (folder.fd < 0) return FolderResult::Failed(folder.problem);
    close(folder.fd);
    return Check();
}

FolderResult StateFolder::Check(bool* missing) const {
    if (missing != nullptr) *missing = false;
    if (path.empty()) return FolderResult::Failed("no folder for the state: HOME is not set");
    const OwnerFileAccess access(owner);
    if (!access.Ok()) return CannotActAs(owner, path);
    // The way there is judged as Prepare() goes it: a link of another user
    // on it is said as such.
    const OpenedFolder folder = OpenFolderSteps(path, owner, false);
    if (folder.fd >= 0) close(folder.fd);
    if (folder.fd < 0 && !folder.missing) return FolderResult::Failed(folder.problem);
    if (std::string problem = PrivateFolder::Problem(path, owner, missing); !problem.empty())
        return FolderResult::Failed(std::move(problem));
    return {};
}

FolderResult StateFolder::Replace(const std::string& name, const std::string& contents) const {
    const OwnerFileAccess access(owner);
    if (!access.Ok()) return CannotActAs(owner, path);
    const FolderResult ready = Prepare();
    if (!ready.ok) return ready;
    const std::string target = path + "/" + name;
    std::string temporary = path + "/." + name + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    // A fresh name made with O_EXCL and 0600: nothing planted is written through.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return FolderResult::Failed(Because("cannot write in " + path, errno));
    temporary.assign(pattern.data());
    const bool written =
        fchmod(fd, kPrivateFileMode) == 0 && WriteAll(fd, contents) && fsync(fd) == 0;
    const int writeError = errno;
    if (close(fd) != 0 || !written) {
        unlink(temporary.c_str());
        return FolderResult::Failed(
            Because("cannot write " + target, written ? errno : writeError));
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        unlink(temporary.c_str());
        return FolderResult::Failed(Because("cannot replace " + target, renameError));
    }
    if (!SyncFolder(path)) return FolderResult::Failed(Because("cannot flush " + path, errno));
    return {};
}

FolderResult StateFolder::Update(const std::string& name, const Change& change) const {
    const OwnerFileAccess access(owner);
    if (!access.Ok()) return CannotActAs(owner, path);
    const FolderResult ready = Prepare();
    if (!ready.ok) return ready;
    LockFile lock;
    if (!lock.Take(path + "/." + name + ".lock", owner, lockWait.ms, lockWait.sleep))
        return FolderResult::Failed(lock.Problem());
    RemoveStaleTemporaries(name);
    if (const std::optional<std::string> text = change(Read(name))) return Replace(name, *text);
    return {};
}

// Every writer holds the lock while its temporary exists, so under the lock
// any temporary is one that a killed writer left.
void StateFolder::RemoveStaleTemporaries(const std::string& name) const {
    const std::string prefix = "." + name + ".";
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        // For the name "a" the prefix ".a." has 3 characters, so only names of 9 match, such as
        // ".a.Xy12Zw"; ".a.lock" has 7.
        const std::string file = entry->d_name;
        // The lock file's suffix is shorter, so it never matches.
        if (file.size() == prefix.size() + kTemporarySuffix &&
            file.compare(0, prefix.size(), prefix) == 0)
            unlinkat(dirfd(dir), file.c_str(), 0);
    }
    closedir(dir);
}

FileText StateFolder::Read(const std::string& name) const {
    FileText result;
    const OwnerFileAccess access(owner);
    if (!access.Ok()) {
        result.status = FileText::Status::kUnreadable;
        result.reason = CannotActAs(owner, path).reason;
        return result;
    }
    bool missing = false;
    if (const FolderResult folder = Check(&missing); !folder.ok) {
        if (!missing) {
            result.status = FileText::Status::kUnreadable;
            result.reason = folder.reason;
        }
        return result;
    }
    const std::string file = path + "/" + name;
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A folder that was never made holds no file either.
        if (errno == ENOENT || errno == ENOTDIR) return result;
        result.status = FileText::Status::kUnreadable;
        result.reason =
            errno == ELOOP ? file + " is a link" : Because("cannot read " + file, errno);
        return result;
    }
    result.status = FileText::Status::kUnreadable;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        result.reason = Because("cannot inspect " + file, errno);
    } else if (!S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
        result.reason = file + " is not a state file";
    } else if (info.st_uid != owner.uid) {
        result.reason = file + " belongs to another user";
    } else {
        std::string text;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(chunk, static_cast<size_t>(n));
        if (n < 0) {
            result.reason = Because("cannot read " + file, errno);
        } else {
            result.status = FileText::Status::kRead;
            result.text = std::move(text);
        }
    }
    close(fd);
    return result;
}

}  // namespace platform
