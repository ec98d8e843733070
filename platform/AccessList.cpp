/*
 * Turns the bytes of a POSIX access list into entries and back, and decides from those entries and
 * a file's stat whether a user gets the permissions wanted. Parsing and writing share one
 * little-endian layout, so an accepted list that is written again gives the same bytes. Permits
 * touches no file: the caller brings status, list and groups, and an empty list leaves the mode
 * bits to decide.
 */
#include "platform/AccessList.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace platform {
namespace {

constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 4;
constexpr size_t kEntryBytes = 8;

uint32_t Little(const std::string& bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

void PutLittle(std::string& bytes, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool Grants(unsigned permissions, unsigned wanted) {
    return (permissions & wanted) == wanted;
}

bool InGroups(const std::vector<gid_t>& groups, gid_t gid) {
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

}  // namespace

AccessList ParseAccessList(const std::string& bytes) {
    AccessList list;
    // The size test stands first so that Little never reads past the end. Whatever is not a
    // version 2 header plus whole entries gives an empty list; 28 bytes hold (28 - 4) / 8 = 3
    // entries.
    if (bytes.size() < kHeaderBytes || (bytes.size() - kHeaderBytes) % kEntryBytes != 0 ||
        Little(bytes, 0, 4) != kVersion)
        return list;
    for (size_t at = kHeaderBytes; at < bytes.size(); at += kEntryBytes) {
        list.entries.push_back({static_cast<uint16_t>(Little(bytes, at, 2)),
                                static_cast<uint16_t>(Little(bytes, at + 2, 2)),
                                Little(bytes, at + 4, 4)});
    }
    return list;
}

std::string AccessListBytes(const AccessList& list) {
    std::string bytes;
    PutLittle(bytes, kVersion, 4);
    for (const AccessEntry& e : list.entries) {
        PutLittle(bytes, e.tag, 2);
        PutLittle(bytes, e.permissions, 2);
        PutLittle(bytes, e.id, 4);
    }
    return bytes;
}

// The owner first, then a named user, then every matching group, then others;
// the mask limits named users and all groups.
bool Permits(const struct stat& status, const AccessList& list, uid_t uid,
             const std::vector<gid_t>& groups, unsigned wanted) {
    const unsigned mode = status.st_mode;
    if (status.st_uid == uid) return Grants((mode >> 6) & 7, wanted);
    if (list.entries.empty()) {
        if (InGroups(groups, status.st_gid)) return Grants((mode >> 3) & 7, wanted);
        return Grants(mode & 7, wanted);
    }
    // The mask may stand behind the entries it limits, so it is looked up before any of them is
    // judged. Without one, 7 limits nothing.
    std::optional<unsigned> mask;
    for (const AccessEntry& e : list.entries) {
        if (e.tag == AccessEntry::kMask) mask = e.permissions;
    }
    const unsigned limit = mask.value_or(7);
    for (const AccessEntry& e : list.entries) {
        // This entry decides even when it refuses: permissions 6 under a mask of 4 leave 4, so a
        // wanted 6 fails although a group might grant it.
        if (e.tag == AccessEntry::kUser && e.id == uid)
            return Grants(e.permissions & limit, wanted);
    }
    bool groupMatched = false;
    for (const AccessEntry& e : list.entries) {
        const bool owning = e.tag == AccessEntry::kOwningGroup && InGroups(groups, status.st_gid);
        const bool named = e.tag == AccessEntry::kGroup && InGroups(groups, e.id);
        if (!owning && !named) continue;
        groupMatched = true;
        // One entry must grant all of `wanted`; r from one group and w from another do not add up.
        if (Grants(e.permissions & limit, wanted)) return true;
    }
    if (groupMatched) return false;
    return Grants(mode & 7, wanted);
}

}  // namespace platform
