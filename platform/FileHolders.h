#pragma once
#include <string>
#include <vector>

namespace platform {

struct FileHolder {
    int pid = 0;
    std::string name;  // the process's command name
};

// The other processes that have `path` open (the file it names, links
// followed), as far as /proc lets this user see; this process is left out.
std::vector<FileHolder> ProcessesHolding(const std::string& path);

// A process's whole command name, as FileHolder names it ("" when /proc
// does not tell).
std::string ProcessName(int pid);

}  // namespace platform
