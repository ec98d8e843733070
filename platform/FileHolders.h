#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FileHolder {
    int pid = 0;
    std::string name;  // as ProcessName gives it
};

// How much of the other processes /proc lets this login see.
enum class ProcessSight : uint8_t {
    kAll,               // root: every process and its descriptors
    kOwnDescriptors,    // other users' processes are listed, their descriptors are not
    kOwnProcessesOnly,  // /proc is mounted with hidepid: other users' processes are not listed
};

// What a walk over the processes found, and whether it saw them all.
struct HolderSearch {
    std::vector<FileHolder> holders;
    // Some process's descriptors could not be read: a holder may be missing.
    bool someHidden = false;
};

// The one way every message names a process: the executable's file name (the
// kernel's short name stops at 15 characters), else the command line's first
// word, else the short name; "" when the process is gone or not to be seen.
std::string ProcessName(int pid);

// The processes other than this one that have `path` open (the file it names,
// links followed).
HolderSearch FindHolders(const std::string& path);
std::vector<FileHolder> ProcessesHolding(const std::string& path);

// The processes named `name` (as ProcessName names them) that /proc lists.
std::vector<FileHolder> ProcessesNamed(const std::string& name);

ProcessSight SightOfProcesses();
// Whether /proc mounted with `options` ("rw,nosuid,hidepid=2") lists only
// this user's processes.
bool OptionsHideProcesses(const std::string& options);

}  // namespace platform
