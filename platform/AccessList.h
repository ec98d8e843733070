#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A POSIX access list as the kernel stores it in a file's extended attribute
// system.posix_acl_access: a version word, then entries of tag, permissions and id.
struct AccessEntry {
    enum Tag : uint16_t {
        kOwner = 0x01,
        kUser = 0x02,
        kOwningGroup = 0x04,
        kGroup = 0x08,
        kMask = 0x10,
        kOther = 0x20,
    };
    uint16_t tag = 0;
    uint16_t permissions = 0;  // r 4, w 2, x 1
    uint32_t id = 0;
};

struct AccessList {
    std::vector<AccessEntry> entries;  // empty: none, or not readable
};

AccessList ParseAccessList(const std::string& bytes);
std::string AccessListBytes(const AccessList& list);

// Whether `uid` with `groups` gets all of `wanted` (r 4, w 2, x 1) on a file
// with `status` and `list`, as the kernel decides it for an ordinary user.
bool Permits(const struct stat& status, const AccessList& list, uid_t uid,
             const std::vector<gid_t>& groups, unsigned wanted);

}  // namespace platform
