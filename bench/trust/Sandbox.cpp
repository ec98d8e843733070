/*
 * Makes a uniquely named folder under /tmp, hands out subfolders of it and deletes the whole tree
 * on destruction.
 */
#include "bench/trust/Sandbox.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace trust {

Sandbox::Sandbox() {
    char pattern[] = "/tmp/zq-trust-XXXXXX";
    if (mkdtemp(pattern) != nullptr) root = pattern;
}

Sandbox::~Sandbox() {
    if (root.empty()) return;
    std::error_code ignored;
    // With an error_code a failed removal is not thrown, which a destructor must not do.
    std::filesystem::remove_all(root, ignored);
}

std::string Sandbox::Folder(const std::string& name) const {
    const std::string path = root + "/" + name;
    // An existing folder counts as success, so asking twice gives the same path.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return path;
}

void Sandbox::LetOtherUsersThrough(const std::string& folder) const {
    ::chmod(root.c_str(), 0711);
    ::chmod(folder.c_str(), 0755);
}

bool Sandbox::GiveTo(const std::string& folder, uid_t uid, gid_t gid) const {
    return ::chown(folder.c_str(), uid, gid) == 0;
}

}  // namespace trust
