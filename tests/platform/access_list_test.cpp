// Who may read and write a port, with and without an access list.
#include <gtest/gtest.h>

#include "platform/AccessList.h"

namespace {

using E = platform::AccessEntry;

struct PermitCase {
    const char* name;
    // Permission bits only; the test adds S_IFCHR, since a port is a character device.
    mode_t mode;
    // Empty means no access list, so the mode bits alone decide.
    std::vector<E> entries;
    std::vector<gid_t> groups;
    bool permitted;
};

// A port owned by root, group dialout (20), asked about by user 1000.
const PermitCase kCases[] = {
    {"other users' bits", 0666, {}, {1000}, true},
    {"group bits, not in the group", 0660, {}, {1000}, false},
    {"group bits, in the group", 0660, {}, {1000, 20}, true},
    {"group may only read", 0640, {}, {20}, false},
    {"named user",
     0660,
     {{E::kOwner, 6, 0},
      {E::kUser, 6, 1000},
      {E::kOwningGroup, 6, 0},
      {E::kMask, 6, 0},
      {E::kOther, 0, 0}},
     {1000},
     true},
    {"named user, masked",
     0640,
     {{E::kOwner, 6, 0},
      {E::kUser, 6, 1000},
      {E::kOwningGroup, 6, 0},
      {E::kMask, 4, 0},
      {E::kOther, 0, 0}},
     {1000},
     false},
    {"another named user",
     0660,
     {{E::kOwner, 6, 0},
      {E::kUser, 6, 1001},
      {E::kOwningGroup, 6, 0},
      {E::kMask, 6, 0},
      {E::kOther, 0, 0}},
     {1000},
     false},
    {"named group",
     0660,
     {{E::kOwner, 6, 0},
      {E::kOwningGroup, 0, 0},
      {E::kGroup, 6, 1000},
      {E::kMask, 6, 0},
      {E::kOther, 0, 0}},
     {1000},
     true},
    {"a matching group that may not keeps others' bits away",
     0666,
     {{E::kOwner, 6, 0}, {E::kOwningGroup, 0, 0}, {E::kMask, 6, 0}, {E::kOther, 6, 0}},
     {20},
     false},
};

// User 1000 is never the owner here (uid 0), so the answer comes from a named user, a group or the
// others. In "named user, masked" the user's 6 is cut by the mask 4 to 4, which lacks the write
// bit 2, so the port is refused.
TEST(AccessList, DecidesAsTheKernelDoes) {
    for (const PermitCase& c : kCases) {
        SCOPED_TRACE(c.name);
        struct stat status {};
        status.st_mode = S_IFCHR | c.mode;
        status.st_uid = 0;
        status.st_gid = 20;
        platform::AccessList list;
        list.entries = c.entries;
        // Through the stored form, as the doctor reads it from the node.
        const platform::AccessList read =
            platform::ParseAccessList(platform::AccessListBytes(list));
        // An entry lost or added on the way through the bytes shows here, even where the verdict
        // would stay the same.
        EXPECT_EQ(read.entries.size(), c.entries.size());
        // The 6 asks for reading (4) and writing (2) together: mode 0640 gives group 20 only 4,
        // which is a refusal.
        EXPECT_EQ(platform::Permits(status, read, 1000, c.groups, 6), c.permitted);
    }
}

TEST(AccessList, RefusesWhatIsNotOne) {
    EXPECT_TRUE(platform::ParseAccessList("").entries.empty());
    // The explicit length keeps the zero bytes; without it the string would end at the first one.
    EXPECT_TRUE(platform::ParseAccessList(std::string("\x01\0\0\0", 4)).entries.empty());
    // Six bytes break off inside the first entry, and the reader must give no entries rather than
    // half of one.
    EXPECT_TRUE(platform::ParseAccessList(std::string("\x02\0\0\0\x01\0", 6)).entries.empty());
}

}  // namespace
