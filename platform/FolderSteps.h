#pragma once
#include <string>

#include "platform/PrivateFolder.h"

namespace platform {

// A descriptor of the folder at an absolute path (-1 and why not), reached
// one component at a time from a descriptor of the folder above, so that no
// step goes through a link another user made: a link is followed only when
// root or this process's own user made it. With `make`, missing folders are
// made (0700 whatever the umask) where the step stands, never behind a link.
// A root process passes only through folders of root or of `owner`.
struct OpenedFolder {
    int fd = -1;  // the caller closes it
    std::string problem;
    bool missing = false;  // a step is not there (and `make` was not asked)
};
OpenedFolder OpenFolderSteps(const std::string& path, const FolderOwner& owner, bool make);

}  // namespace platform
