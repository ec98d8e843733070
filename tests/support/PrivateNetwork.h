#pragma once
// Gives this test process, and every program it starts, a network namespace
// of its own: the updater's instance lock lives in the host's, so the
// programs meet neither a real updater nor another test's. Root may; an
// ordinary user needs a user namespace that maps the user to itself.
#include <sched.h>
#include <unistd.h>

#include <fstream>

namespace zqtest {

// False when neither could be made: runs of the test must then not overlap.
inline bool EnterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) == 0) return true;
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
    std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
    return true;
}

}  // namespace zqtest
