#pragma once
// A row's private corner of /tmp: the ports folder, the runtime folder, the
// state folder and homes, removed with everything in it at the end of the row.
#include <sys/types.h>

#include <string>

namespace trust {

class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    bool Ready() const { return !root.empty(); }
    const std::string& Root() const { return root; }
    // A private folder under the root (made once, 0700), or "" when it cannot be.
    std::string Folder(const std::string& name) const;
    // Opens the sandbox's own folders for another user of the machine to pass
    // through (the ports folder must also be listed); what is inside stays private.
    void LetOtherUsersThrough(const std::string& folder) const;
    // Makes `folder` belong to another user.
    bool GiveTo(const std::string& folder, uid_t uid, gid_t gid) const;

  private:
    std::string root;
};

}  // namespace trust
