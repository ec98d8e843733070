#include "platform/ProgramCall.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/SigpipeHeld.h"

namespace platform {
namespace {

// Descriptors 0 to 2 are where the program's ends of the pipes go: one of
// ours kept there would be overwritten by the other's dup2.
constexpr int kFirstFree = 3;

class Descriptor {
  public:
    Descriptor() = default;
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd; }
    void Reset(int to = -1) {
        if (fd >= 0) close(fd);
        fd = to;
    }

  private:
    int fd = -1;
};

// A descriptor at kFirstFree or above, close-on-exec; -1 when none is left.
int AboveStandard(int fd) {
    if (fd >= kFirstFree) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFirstFree);
    close(fd);
    return moved;
}

bool MakePipe(Descriptor& readEnd, Descriptor& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.Reset(AboveStandard(ends[0]));
    writeEnd.Reset(AboveStandard(ends[1]));
    return readEnd.Get() >= 0 && writeEnd.Get() >= 0;
}

class SpawnSettings {
  public:
    SpawnSettings(int request, int answer) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        ok = posix_spawn_file_actions_adddup2(&actions, request, STDIN_FILENO) == 0 &&
             posix_spawn_file_actions_adddup2(&actions, answer, STDOUT_FILENO) == 0 &&
             posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) ==
                 0 &&
             // Whatever this program opened without close-on-exec stays here.
             posix_spawn_file_actions_addclosefrom_np(&actions, kFirstFree) == 0 &&
             SetAttributes() == 0;
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    bool Ok() const { return ok; }
    const posix_spawn_file_actions_t* Actions() const { return &actions; }
    const posix_spawnattr_t* Attributes() const { return &attributes; }

  private:
    // Every signal at its default and none blocked, whatever this thread
    // holds back or this program ignores; a process group of its own.
    int SetAttributes() {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        const short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP;
        int error = posix_spawnattr_setflags(&attributes, flags);
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
        if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
        if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
        return error;
    }

    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool ok = false;
};

void WriteWhole(int fd, const std::string& bytes) {
    SigpipeHeld held;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) held.Raised();
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string ReadToEnd(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::optional<std::string> CallProgram(const std::string& program, const std::string& request) {
    Descriptor requestRead, requestWrite, answerRead, answerWrite;
    if (!MakePipe(requestRead, requestWrite) || !MakePipe(answerRead, answerWrite))
        return std::nullopt;
    const SpawnSettings settings(requestRead.Get(), answerWrite.Get());
    if (!settings.Ok()) return std::nullopt;
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    char* const environment[] = {nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), settings.Actions(), settings.Attributes(), arguments,
                    environment) != 0)
        return std::nullopt;
    // Only the child's copies may keep the pipes open, so that its end is
    // their end.
    requestRead.Reset();
    answerWrite.Reset();
    WriteWhole(requestWrite.Get(), request);
    requestWrite.Reset();
    const std::string answer = ReadToEnd(answerRead.Get());
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (answer.empty() || answer[0] != kAnswered) return std::nullopt;
    return answer.substr(1);
}

}  // namespace platform
