#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/DoctorFinding.h"

namespace platform {

// Who asks and where to look, taken once from the process and its
// environment, so that tests can describe another computer.
struct DoctorScope {
    std::string root = "/";  // sysfs, /dev, /proc, /etc and /run below it
    uid_t uid = 0;           // the user, and the groups this login has now
    std::vector<gid_t> groups;
    int selfPid = 0;          // left out when looking for a port's holder
    bool sshLogin = false;    // SSH_CONNECTION or SSH_TTY is set
    std::string stateFolder;  // "" for the user's own
    bool checkFolders = true;

    static DoctorScope ForThisProcess();
};

// What stands between a ZQ-5310 on USB and the updater on this computer:
// the radio's USB devices and ports, the udev rule, ModemManager, access to
// the port, its holder, the adapter's latency timer, and the folders the
// updater keeps its state and lock in. Reads only; writes to no radio.
std::vector<DoctorFinding> ExamineComputer(const DoctorScope& scope);

}  // namespace platform
