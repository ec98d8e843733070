#pragma once
#include <sys/types.h>

#include <vector>

#include "platform/PrivateFolder.h"

namespace platform {

// While it lives, the calling thread reaches files as `owner` does: a root
// process working in an invoking user's folders gets that user's rights
// there and no more (the file system ids and groups of this thread only;
// the process's other threads stay root). Files it makes are the owner's.
// It does nothing for a process that is not root or a folder that is its own.
class OwnerFileAccess {
  public:
    explicit OwnerFileAccess(const FolderOwner& owner);
    ~OwnerFileAccess();
    OwnerFileAccess(const OwnerFileAccess&) = delete;
    OwnerFileAccess& operator=(const OwnerFileAccess&) = delete;

    // False when the thread could not take the owner's ids: nothing may
    // then be done in the owner's folders.
    bool Ok() const { return ok; }

  private:
    bool ok = true;
    bool switched = false;
    uid_t savedUid = 0;
    gid_t savedGid = 0;
    std::vector<gid_t> savedGroups;
};

}  // namespace platform
