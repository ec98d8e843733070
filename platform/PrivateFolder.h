#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

// Whose private folder: the user a file is kept for. A run as root for the
// user who called it through sudo or pkexec keeps that user's files theirs.
struct FolderOwner {
    uid_t uid;
    gid_t gid;
    // The effective user and group of this process.
    static FolderOwner Self();
};

// A folder fit for a user's private files: a real folder (not a link),
// owned by `owner`, writable by nobody else.
class PrivateFolder {
  public:
    // "" when it is fit; otherwise why not. `missing` (when given) is set
    // when nothing is there.
    static std::string Problem(const std::string& path, const FolderOwner& owner,
                               bool* missing = nullptr);
};

}  // namespace platform
