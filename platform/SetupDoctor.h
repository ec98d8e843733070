#pragma once
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DoctorFinding.h"
#include "platform/FileHolders.h"
#include "platform/SeatLogin.h"
#include "platform/SystemView.h"

namespace platform {

// Who asks and what the system answers, taken once from the process and its
// environment. Tests give pretend ids, and replace the few answers that a
// fake device tree cannot give.
struct DoctorScope {
    uid_t uid = 0;
    std::vector<gid_t> groups;       // the groups this login has now
    std::vector<gid_t> loginGroups;  // the groups a new login would have
    SeatLogin login = SeatLogin::kNoSeat;
    ProcessSight sight = ProcessSight::kAll;
    std::string portsFolder;  // ZQ5310_PORTS; "" when unset
    std::string stateFolder;  // "" for the user's own
    bool checkFolders = true;
    std::vector<std::string> ruleFolders;  // where udev reads rules from

    // None: the real thing (udev's database, the node, the /proc walker).
    std::function<UdevMarks(const std::string& syspath)> udevMarks;
    std::function<std::optional<NodeFacts>(const std::string& node)> nodeFacts;
    std::function<HolderSearch(const std::string& path)> holders;
    std::function<std::vector<FileHolder>(const std::string& name)> processesNamed;
    // The device text a ports-folder entry gives itself, as the search reads
    // it; none: the entries' texts are not looked at.
    std::function<std::optional<std::string>(int port)> describedText;

    static DoctorScope ForThisProcess();
};

// What stands between a ZQ-5310 on USB and the updater on this computer:
// the radio's USB devices and ports (and the ports folder's), the udev rule,
// ModemManager, access to the port, its holder, the adapter's latency timer,
// and the folder the updater keeps its state in. Reads only: it writes
// nothing, to no radio and to no folder.
std::vector<DoctorFinding> ExamineComputer(const DoctorScope& scope);

}  // namespace platform
