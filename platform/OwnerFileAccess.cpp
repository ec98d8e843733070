#include "platform/OwnerFileAccess.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

// The library's setgroups() changes every thread of the process; the system
// call itself changes only the caller's.
bool SetThreadGroups(const std::vector<gid_t>& groups) {
    return syscall(SYS_setgroups, groups.size(), groups.data()) == 0;
}

std::vector<gid_t> ThreadGroups() {
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) != count) groups.clear();
    return groups;
}

// setfsuid() and setfsgid() say the old id whether or not they changed it;
// an id they cannot take (-1) asks for the current one.
uid_t CurrentFsuid() {
    return static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
}
gid_t CurrentFsgid() {
    return static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
}

}  // namespace

OwnerFileAccess::OwnerFileAccess(const FolderOwner& owner) {
    if (geteuid() != 0 || owner.uid == geteuid()) return;
    savedUid = CurrentFsuid();
    savedGid = CurrentFsgid();
    savedGroups = ThreadGroups();
    switched = true;
    // The groups and the group id first, while the thread may still change them.
    ok = SetThreadGroups({owner.gid});
    setfsgid(owner.gid);
    setfsuid(owner.uid);
    ok = ok && CurrentFsgid() == owner.gid && CurrentFsuid() == owner.uid;
}

OwnerFileAccess::~OwnerFileAccess() {
    if (!switched) return;
    setfsuid(savedUid);
    setfsgid(savedGid);
    SetThreadGroups(savedGroups);
}

}  // namespace platform
