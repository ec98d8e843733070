/*
 * Finds the processes that hold a file open or run under a given name by walking /proc, and tells
 * how much of /proc this login can see. EachProcess supplies the pids, HoldsFile compares a
 * process's open descriptors with the target, and ProcessName names the hits. Processes can end
 * during the walk, so a failed read leads to a fallback and not to an error. An empty holder list
 * is no proof that the file is free: someHidden marks processes whose descriptors could not be
 * read, and SightOfProcesses tells whether others may be missing from the list altogether.
 */
#include "platform/FileHolders.h"

#include <dirent.h>
#include <mntent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct MountsCloser {
    void operator()(FILE* file) const { endmntent(file); }
};

// Gives 0 for an entry that is not wholly a positive number: "1234" is 1234, while "self" and
// "12a" are 0.
int PidOf(const char* entry) {
    char* end = nullptr;
    const long pid = std::strtol(entry, &end, 10);
    return (end != entry && *end == '\0' && pid > 0) ? static_cast<int>(pid) : 0;
}

// Calls `visit` for each process that /proc lists, this one left out.
void EachProcess(const std::function<void(int)>& visit) {
    const DirHandle proc(opendir("/proc"));
    if (!proc) return;
    const int self = static_cast<int>(getpid());
    while (const dirent* entry = readdir(proc.get())) {
        const int pid = PidOf(entry->d_name);
        if (pid != 0 && pid != self) visit(pid);
    }
}

// Device nodes are told apart by their device number, other files by their
// inode, so a link to the device matches the device itself.
bool SameFile(const struct stat& a, const struct stat& b) {
    // Two nodes for one device can have different inodes but share st_rdev. The type is compared
    // too, because character and block devices are numbered separately.
    if (S_ISCHR(a.st_mode) || S_ISBLK(a.st_mode))
        return (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Holds : uint8_t { kNo, kYes, kCannotTell };

Holds HoldsFile(int pid, const struct stat& target) {
    const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    const DirHandle dir(opendir(fdFolder.c_str()));
    // A process that ended meanwhile holds nothing; one of another user's does not say.
    if (!dir) return errno == ENOENT ? Holds::kNo : Holds::kCannotTell;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] == '.') continue;
        struct stat info {};
        const std::string fd = fdFolder + "/" + entry->d_name;
        // stat follows the descriptor's link to the open file without opening it, so a serial port
        // is not disturbed. A descriptor closed since readdir fails here and is passed over.
        if (stat(fd.c_str(), &info) == 0 && SameFile(target, info)) return Holds::kYes;
    }
    return Holds::kNo;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string ProcessName(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns bounds the string. It fails
    // where this login may not inspect the process, and the command line then stands in.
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
    // The command line is empty for kernel threads, for example. This name comes last because the
    // kernel cuts it to 15 characters.
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

HolderSearch FindHolders(const std::string& path) {
    HolderSearch search;
    struct stat target {};
    // A path that cannot be examined gives the same result as a file nobody holds: no holders and
    // someHidden false.
    if (stat(path.c_str(), &target) != 0) return search;
    EachProcess([&](int pid) {
        switch (HoldsFile(pid, target)) {
            case Holds::kYes:
                search.holders.push_back({pid, ProcessName(pid)});
                break;
            case Holds::kCannotTell:
                search.someHidden = true;
                break;
            case Holds::kNo:
                break;
        }
    });
    return search;
}

std::vector<FileHolder> ProcessesHolding(const std::string& path) {
    return FindHolders(path).holders;
}

std::vector<FileHolder> ProcessesNamed(const std::string& name) {
    std::vector<FileHolder> named;
    EachProcess([&](int pid) {
        if (ProcessName(pid) == name) named.push_back({pid, name});
    });
    return named;
}

bool OptionsHideProcesses(const std::string& options) {
    std::string copy = options;
    struct mntent mount {};
    // hasmntopt returns a pointer into this text, so `copy` has to live until the value has been
    // compared.
    mount.mnt_opts = copy.data();
    const char* option = hasmntopt(&mount, "hidepid");
    if (option == nullptr) return false;
    const char* value = std::strchr(option, '=');
    // hidepid=0 (or "off") lists every process; 1 hides descriptors only,
    // which this login cannot read anyway; 2, "noaccess" and "invisible" hide
    // the processes themselves.
    if (value == nullptr) return false;
    ++value;
    // Only the beginning is compared, since other options may follow: for "rw,hidepid=2,gid=5"
    // `value` points at "2,gid=5", and the result is true.
    return std::strncmp(value, "0", 1) != 0 && std::strncmp(value, "1", 1) != 0 &&
           std::strncmp(value, "off", 3) != 0;
}

ProcessSight SightOfProcesses() {
    if (geteuid() == 0) return ProcessSight::kAll;
    const std::unique_ptr<FILE, MountsCloser> mounts(setmntent("/proc/self/mounts", "r"));
    if (mounts) {
        struct mntent entry {};
        char buffer[4096];
        bool hidden = false;
        // The last mount on /proc is the one seen.
        while (getmntent_r(mounts.get(), &entry, buffer, sizeof buffer) != nullptr) {
            if (std::strcmp(entry.mnt_dir, "/proc") == 0)
                hidden = OptionsHideProcesses(entry.mnt_opts);
        }
        if (hidden) return ProcessSight::kOwnProcessesOnly;
    }
    // Also the answer when the mount table cannot be opened.
    return ProcessSight::kOwnDescriptors;
}

}  // namespace platform
