#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Users and groups as the system's name service knows them (files, LDAP,
// SSSD, systemd-homed alike). A name that cannot be found is given as the
// number.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// The groups a new login of `uid` would get now: its primary group and every
// group that lists it. Empty when the user is not known.
std::vector<gid_t> GroupsOfNewLogin(uid_t uid);

}  // namespace platform
