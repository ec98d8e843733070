#include "platform/FileHolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

int PidOf(const char* entry) {
    char* end = nullptr;
    const long pid = std::strtol(entry, &end, 10);
    return (end != entry && *end == '\0' && pid > 0) ? static_cast<int>(pid) : 0;
}

// Device nodes are told apart by their device number, other files by their
// inode, so a link to the device matches the device itself.
bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode))
        return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HoldsFile(const std::string& fdFolder, const struct stat& target) {
    const DirHandle dir(opendir(fdFolder.c_str()));
    if (!dir) return false;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        const std::string fd = fdFolder + "/" + entry->d_name;
        if (stat(fd.c_str(), &info) == 0 && SameFile(target, info)) return true;
    }
    return false;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's whole name: the kernel's short name stops at 15 characters,
// so the executable's, or else the command line's first word, comes first.
std::string CommandName(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    const ssize_t n = readlink((proc + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";  // replaced by an upgrade since it started
        if (exe.size() > deleted.size() &&
            exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        return BaseName(exe);
    }
    std::ifstream cmdline(proc + "/cmdline");
    std::string first;
    if (std::getline(cmdline, first, '\0') && !first.empty()) return BaseName(first);
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::string ProcessName(int pid) {
    return CommandName(pid);
}

std::vector<FileHolder> ProcessesHolding(const std::string& path) {
    std::vector<FileHolder> holders;
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return holders;
    const DirHandle proc(opendir("/proc"));
    if (!proc) return holders;
    const int self = static_cast<int>(getpid());
    while (const dirent* entry = readdir(proc.get())) {
        const int pid = PidOf(entry->d_name);
        if (pid == 0 || pid == self) continue;
        if (HoldsFile("/proc/" + std::to_string(pid) + "/fd", target))
            holders.push_back({pid, CommandName(pid)});
    }
    return holders;
}

}  // namespace platform
