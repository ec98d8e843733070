#include "platform/FolderCallProgram.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Fields.h"
#include "platform/ProgramCall.h"

namespace platform {
namespace {

constexpr char kInstalledBesideBin[] = "/libexec/zq5310-update/";

bool IsProgram(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::string FolderCallProgramFor(const std::string& running) {
    if (running.empty() || running[0] != '/') return {};
    const std::string folder = FolderOf(running);
    const std::string beside = folder + "/" + kFolderCallName;
    if (IsProgram(beside)) return beside;
    const std::string installed = FolderOf(folder) + kInstalledBesideBin + kFolderCallName;
    if (IsProgram(installed)) return installed;
    return {};
}

std::string RunningProgram() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return {};
    return std::string(path, static_cast<size_t>(n));
}

std::optional<std::string> CallFolderProgram(const std::vector<std::string>& request) {
    const std::string program = FolderCallProgramFor(RunningProgram());
    if (program.empty()) return std::nullopt;
    return CallProgram(program, JoinFields(request));
}

}  // namespace platform
