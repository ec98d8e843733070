#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/FileHolders.h"
#include "platform/StateFolder.h"

namespace platform {
namespace {

constexpr mode_t kLockFileMode = 0600;

std::string UserName(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : "number " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What is wrong with a folder for the lock: none when it is owned by us, a
// real folder (not a link to one) and not writable by group or others.
std::optional<FolderProblem> PrivateFolderProblem(const std::string& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        return FolderProblem{folder, errno == ENOENT ? "does not exist" : std::strerror(errno),
                             FolderProblemKind::kCannotMake};
    }
    if (!S_ISDIR(info.st_mode))
        return FolderProblem{folder, "is not a folder", FolderProblemKind::kCannotMake};
    if (info.st_uid != geteuid()) {
        return FolderProblem{
            folder, "belongs to user " + UserName(info.st_uid) + ", not to " + UserName(geteuid()),
            FolderProblemKind::kNotOwner};
    }
    if ((info.st_mode & 022) != 0) {
        return FolderProblem{folder,
                             "can be written by other users (mode " + ModeText(info.st_mode) + ")",
                             FolderProblemKind::kOpenToOthers};
    }
    return std::nullopt;
}

bool IsSafeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::string LockFileName(std::string_view name) {
    // A name of dots alone must not become "." or "..". The guard goes first
    // rather than being inserted at the front, which trips a false overlap
    // warning inside std::string at -O3 with GCC 12.
    std::string file = name.find_first_not_of('.') == std::string_view::npos ? "_" : "";
    file.reserve(file.size() + name.size() + 5);
    for (char c : name) file.push_back(IsSafeChar(c) ? c : '_');
    file += ".lock";
    return file;
}

// The state folder, which the record of unfinished areas shares: a session's
// runtime folder comes and goes with how the program was started (a login, a
// service, cron, sudo), and two runs of one user must meet at one lock.
LockFolderChoice ChooseLockFolder() {
    LockFolderChoice choice;
    const StateFolder state;
    if (state.Path().empty()) {
        choice.problems.push_back({"$HOME", "is not set", FolderProblemKind::kNoHome});
        return choice;
    }
    const FolderResult made = state.Prepare();
    std::optional<FolderProblem> problem = PrivateFolderProblem(state.Path());
    if (!problem && !made.ok)
        problem = FolderProblem{state.Path(), made.reason, FolderProblemKind::kCannotMake};
    if (problem)
        choice.problems.push_back(std::move(*problem));
    else
        choice.folder = state.Path();
    return choice;
}

std::string LockFolder() {
    return ChooseLockFolder().folder;
}

InstanceLock::InstanceLock(std::string_view name, const std::string& folder) {
    LockFolderChoice choice;
    if (folder.empty()) {
        choice = ChooseLockFolder();
    } else {
        choice.folder = folder;
    }
    if (choice.folder.empty()) {
        failure.kind = LockFailureKind::kNoFolder;
        failure.folders = std::move(choice.problems);
        return;
    }
    path = choice.folder + "/" + LockFileName(name);
    // O_NOFOLLOW: a link planted in place of the file is refused, not followed.
    // Read-only, as the lock needs no writing: a file that a restrictive
    // umask left read-only still serves, and gets its mode right here.
    const int opened =
        open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kLockFileMode);
    if (opened < 0) {
        Fail(LockFailureKind::kCannotCreate, errno);
        return;
    }
    fchmod(opened, kLockFileMode);
    if (flock(opened, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(opened);
        Fail(error == EWOULDBLOCK ? LockFailureKind::kHeldByOther : LockFailureKind::kCannotCreate,
             error);
        return;
    }
    fd = opened;
}

void InstanceLock::Fail(LockFailureKind kind, int error) {
    failure.kind = kind;
    failure.path = path;
    if (kind == LockFailureKind::kCannotCreate) {
        failure.detail = std::strerror(error);
        return;
    }
    const std::vector<FileHolder> holders = ProcessesHolding(path);
    if (holders.empty()) return;
    failure.holderPid = holders.front().pid;
    failure.holderName = holders.front().name;
}

InstanceLock::~InstanceLock() {
    // The file stays: removing it would let a third process lock a fresh file
    // while a second still holds the old one.
    if (fd >= 0) close(fd);
}

}  // namespace platform
