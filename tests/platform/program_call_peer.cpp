// The program that program_call_test starts: its answer says what it got and
// what it was given, as the verb of the request asks.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "platform/Fields.h"
#include "platform/ProgramCall.h"
#include "platform/StateFolder.h"

extern char** environ;

namespace {

std::string ReadAll() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

std::string OpenDescriptors() {
    std::string open;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "no /proc";
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && std::stoi(entry->d_name) != dirfd(dir))
            open += std::string(open.empty() ? "" : " ") + entry->d_name;
    closedir(dir);
    return open;
}

std::string Target(int fd) {
    char path[256];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// What the caller may have left on it: descriptors, environment, signals.
std::string Surroundings() {
    size_t variables = 0;
    while (environ[variables] != nullptr) ++variables;
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    struct sigaction interrupt {};
    sigaction(SIGINT, nullptr, &interrupt);
    return platform::JoinFields({OpenDescriptors(), Target(STDERR_FILENO),
                                 std::to_string(variables),
                                 getpgrp() == getpid() ? "own group" : "caller's group",
                                 sigismember(&blocked, SIGTERM) ? "blocked" : "open",
                                 interrupt.sa_handler == SIG_DFL ? "default" : "changed"});
}

}  // namespace

int main() {
    const auto request = platform::TakeFields(ReadAll());
    if (!request || request->empty()) return 4;
    const std::string& verb = (*request)[0];
    std::string answer;
    if (verb == "echo")
        answer = platform::JoinFields({request->begin() + 1, request->end()});
    else if (verb == "surroundings")
        answer = Surroundings();
    else if (verb == "leave")
        return 3;
    else if (verb != "empty")
        return 5;
    return platform::WriteAll(STDOUT_FILENO, platform::kAnswered + answer) ? 0 : 1;
}
