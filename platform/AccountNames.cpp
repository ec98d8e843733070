/*
 * Asks the name service for users and groups through the reentrant calls, which write an entry's
 * strings into a buffer the caller provides. WithBuffer repeats such a lookup with more room while
 * it reports ERANGE, and the public functions build on it. A failed lookup ends in a fallback, the
 * number as text or an empty group list.
 */
#include "platform/AccountNames.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr size_t kFirstBuffer = 1024;
constexpr size_t kLargestBuffer = 1 << 20;
constexpr int kFirstGroupCount = 64;

// Calls `lookup` with a buffer that grows until the entry fits.
template <typename Lookup>
bool WithBuffer(Lookup lookup) {
    // Doubling from 1024 to 1048576 bytes makes eleven tries at most.
    for (size_t size = kFirstBuffer; size <= kLargestBuffer; size *= 2) {
        std::string buffer(size, '\0');
        const int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE) return error == 0;
    }
    return false;
}

struct UserEntry {
    bool found = false;
    std::string name;
    gid_t group = 0;
};

UserEntry LookUpUser(uid_t uid) {
    UserEntry user;
    WithBuffer([&](char* buffer, size_t size) {
        passwd entry{};
        passwd* result = nullptr;
        const int error = getpwuid_r(uid, &entry, buffer, size, &result);
        // The strings lie in `buffer`, which is gone after the lookup, so they are copied here. An
        // unknown uid comes as error 0 with a null result, so `found` has to tell it.
        if (error == 0 && result != nullptr) user = {true, result->pw_name, result->pw_gid};
        return error;
    });
    return user;
}

}  // namespace

std::string UserName(uid_t uid) {
    const UserEntry user = LookUpUser(uid);
    return user.found ? user.name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::string name = std::to_string(gid);
    WithBuffer([&](char* buffer, size_t size) {
        group entry{};
        group* result = nullptr;
        const int error = getgrgid_r(gid, &entry, buffer, size, &result);
        if (error == 0 && result != nullptr) name = result->gr_name;
        return error;
    });
    return name;
}

std::vector<gid_t> GroupsOfNewLogin(uid_t uid) {
    const UserEntry user = LookUpUser(uid);
    if (!user.found) return {};
    std::vector<gid_t> groups(kFirstGroupCount);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.name.c_str(), user.group, groups.data(), &count) < 0) {
        // `count` now says how many there are.
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(user.name.c_str(), user.group, groups.data(), &count) < 0) return {};
    }
    // Cuts off the unused room, whose zeros would otherwise read as membership in group 0, root's.
    groups.resize(static_cast<size_t>(count));
    return groups;
}

}  // namespace platform
