/*
 * Writes a small passwd and group file and sets the environment variables that make nss_wrapper
 * serve them to a launched program. Check Ready() before AddTo(), because the constructor reports
 * a failure only there.
 */
#include "bench/trust/ElevationUsers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace trust {

std::string NssWrapperLibrary() {
    static const char* const kPlaces[] = {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so",
                                          "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
                                          "/usr/lib64/libnss_wrapper.so",
                                          "/usr/lib/libnss_wrapper.so"};
    for (const char* place : kPlaces)
        if (::access(place, R_OK) == 0) return place;
    return "";
}

ElevationUsers::ElevationUsers(const std::string& folder, const std::string& rootHome,
                               const std::string& userHome)
    : passwd(folder + "/passwd"), group(folder + "/group") {
    // Sandbox::Folder() returns "" when it fails; going on would aim at /passwd and /group in the
    // root of the file system.
    if (folder.empty()) return;
    const std::string id = std::to_string(kUserUid);
    std::ofstream users(passwd);
    users << "root:x:0:0:root:" << rootHome << ":/bin/sh\n"
          << "radiouser:x:" << id << ":" << id << ":Radio User:" << userHome << ":/bin/sh\n";
    std::ofstream groups(group);
    groups << "root:x:0:\nradiouser:x:" << id << ":\n";
    // Closing flushes the buffers, so that a write that fails late, as on a full disk, still shows
    // in good().
    users.close();
    groups.close();
    // The user's own run reads them too.
    ready = users.good() && groups.good() && ::chmod(folder.c_str(), 0755) == 0 &&
            ::chmod(passwd.c_str(), 0644) == 0 && ::chmod(group.c_str(), 0644) == 0;
}

void ElevationUsers::AddTo(Launch& launch, const std::string& library) const {
    launch.env.emplace_back("LD_PRELOAD", library);
    launch.env.emplace_back("NSS_WRAPPER_PASSWD", passwd);
    launch.env.emplace_back("NSS_WRAPPER_GROUP", group);
    // A sanitized program wants its runtime first; the preload comes before it.
    const char* options = std::getenv("ASAN_OPTIONS");
    // Options already set are kept in front: detect_leaks=0 becomes
    // detect_leaks=0:verify_asan_link_order=0.
    launch.env.emplace_back("ASAN_OPTIONS", std::string(options != nullptr ? options : "") +
                                                ":verify_asan_link_order=0");
}

}  // namespace trust
