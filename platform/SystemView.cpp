#include "platform/SystemView.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

namespace fs = std::filesystem;

// An access list of a device node holds a handful of entries.
constexpr size_t kMaxAccessListBytes = 4096;

int PidOf(const std::string& name) {
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    return (!name.empty() && *end == '\0' && pid > 0) ? static_cast<int>(pid) : 0;
}

}  // namespace

SystemView::SystemView(std::string r) : root(std::move(r)) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
}

std::string SystemView::Under(const std::string& path) const {
    return root == "/" ? path : root + path;
}

bool SystemView::Exists(const std::string& path) const {
    std::error_code error;
    return fs::exists(Under(path), error);
}

std::optional<std::string> SystemView::FirstLine(const std::string& path) const {
    std::ifstream in(Under(path));
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    return line;
}

std::vector<std::string> SystemView::Lines(const std::string& path) const {
    std::ifstream in(Under(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> SystemView::Entries(const std::string& path) const {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entry(Under(path), error), end;
    for (; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SystemView::LinkText(const std::string& path) const {
    std::error_code error;
    const fs::path target = fs::read_symlink(Under(path), error);
    return error ? std::string() : target.string();
}

std::optional<struct stat> SystemView::Status(const std::string& path) const {
    struct stat info {};
    if (stat(Under(path).c_str(), &info) != 0) return std::nullopt;
    return info;
}

std::string SystemView::AccessListBytes(const std::string& path) const {
    std::string bytes(kMaxAccessListBytes, '\0');
    const ssize_t size =
        getxattr(Under(path).c_str(), "system.posix_acl_access", bytes.data(), bytes.size());
    bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return bytes;
}

std::vector<int> SystemView::Processes() const {
    std::vector<int> pids;
    for (const std::string& name : Entries("/proc")) {
        if (const int pid = PidOf(name)) pids.push_back(pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string SystemView::CommandName(int pid) const {
    return FirstLine("/proc/" + std::to_string(pid) + "/comm").value_or("");
}

std::vector<int> SystemView::ProcessesWithOpen(const std::string& target, int self) const {
    std::vector<int> holders;
    for (const int pid : Processes()) {
        if (pid == self) continue;
        const std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
        for (const std::string& fd : Entries(fdFolder)) {
            if (LinkText(fdFolder + "/" + fd) == target) {
                holders.push_back(pid);
                break;
            }
        }
    }
    return holders;
}

}  // namespace platform
