#include "bench/trust/CliProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trust {
namespace {

constexpr char kStopOutput = 0x13;   // Ctrl+S
constexpr char kStartOutput = 0x11;  // Ctrl+Q

bool NameIs(const std::string& entry, const std::string& name) {
    // The '=' is part of the comparison, so HOME matches HOME=/root but not HOMEDIR=/x.
    return entry.compare(0, name.size() + 1, name + "=") == 0;
}

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The pointers lead into the strings of `texts`, which must outlive the result unchanged; execve
// finds the end of the list by the closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> BaseEnvironment() {
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
}

CliProcess::CliProcess(const Launch& launch)
    : reader(launch.reader), stderrFile(launch.stderrFile) {
    std::vector<std::string> env = BaseEnvironment();
    for (const auto& [name, value] : launch.env) {
        // Removing the inherited entry first keeps a name from appearing twice. Without a value
        // the variable simply stays removed.
        std::erase_if(env, [&name](const std::string& e) { return NameIs(e, name); });
        if (value) env.push_back(name + "=" + *value);
    }
    std::vector<std::string> args{launch.program};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    // Both lists are built before the fork, because allocating in the child could wait forever for
    // a lock that another thread held.
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);

    int childEnd = -1;
    if (reader == OutputReader::kStopsTerminal) {
        // If this or the pipe fails, pid stays -1 and code kNotStarted: Started() is then false
        // and Wait() returns at once.
        if (::openpty(&readEnd, &childEnd, nullptr, nullptr, nullptr) != 0) return;
        ::fcntl(readEnd, F_SETFD, FD_CLOEXEC);
        ::fcntl(childEnd, F_SETFD, FD_CLOEXEC);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        readEnd = ends[0];
        childEnd = ends[1];
    }
    SetNonBlocking(readEnd);
    // The file keeps standard error readable when the pipe is full; in the other modes it shares
    // the output's descriptor.
    const int errFile =
        reader == OutputReader::kStopsReadingPipe
            ? ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
            : childEnd;
    const int nullIn = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int stdinFd = reader == OutputReader::kStopsTerminal ? childEnd : nullIn;
    const bool root = ::geteuid() == 0;

    began = Clock::now();
    pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here: the campaign has radio threads.
        if (reader == OutputReader::kStopsTerminal) {
            ::setsid();
            ::ioctl(childEnd, TIOCSCTTY, 0);
        }
        ::dup2(stdinFd, 0);
        ::dup2(childEnd, 1);
        ::dup2(errFile, 2);
        // The instance lock is per user and network namespace: a run of its
        // own meets no other updater that someone else runs on this machine.
        if (root) ::unshare(CLONE_NEWNET);
        // Groups and gid change while the process is still root, since after setuid to an ordinary
        // user it may no longer change them. Exit code 126 marks a failure here, 127 a failed
        // execve.
        if (launch.uid >= 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(launch.gid) != 0 ||
                ::setuid(launch.uid) != 0)
                ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (nullIn >= 0) ::close(nullIn);
    if (errFile >= 0 && errFile != childEnd) ::close(errFile);
    // Stall() needs this write end to fill the pipe. In the other modes the parent must close its
    // copy, or the reader would not see the end of the output.
    if (reader == OutputReader::kStopsReadingPipe)
        keptChildEnd = childEnd;
    else
        ::close(childEnd);
    if (pid < 0) code = kNotStarted;
}

CliProcess::~CliProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (readEnd >= 0) ::close(readEnd);
    if (keptChildEnd >= 0) ::close(keptChildEnd);
}

void CliProcess::Drain() {
    // While stalled nothing is read, not even for Output().
    if (stalled || readEnd < 0) return;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(readEnd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
}

bool CliProcess::Running() {
    Drain();
    if (pid <= 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return true;
    pid = -1;
    ended = Clock::now();
    // An exit with 3 gives 3, and an end by SIGKILL (9) gives -9.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // Picks up what the child wrote between the first drain and its end.
    Drain();
    return false;
}

void CliProcess::Stall() {
    if (stalled) return;
    // This must come before the flag is set, as Drain() does nothing once stalled.
    Drain();
    stalled = true;
    if (reader == OutputReader::kStopsTerminal) {
        (void)!::write(readEnd, &kStopOutput, 1);
        return;
    }
    if (keptChildEnd < 0) return;
    // What a reader who stopped leaves behind: a pipe with no room.
    SetNonBlocking(keptChildEnd);
    const std::string filler(4096, '\n');
    // The non-blocking write fails when there is no room, which ends the loop. After Resume()
    // these newlines are read into the text like output.
    while (::write(keptChildEnd, filler.data(), filler.size()) > 0) {
    }
}

void CliProcess::Resume() {
    if (!stalled) return;
    stalled = false;
    if (reader == OutputReader::kStopsTerminal) (void)!::write(readEnd, &kStartOutput, 1);
}

void CliProcess::Signal(int number) {
    if (pid > 0) ::kill(pid, number);
}

int CliProcess::Wait(std::chrono::milliseconds limit, const std::function<void()>& tick) {
    while (Running()) {
        // The limit runs from the start of the process, not from this call: with a limit of 5 s, a
        // child already running for 4 s has 1 s left.
        if (Clock::now() - began > limit) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            pid = -1;
            ended = Clock::now();
            code = -SIGKILL;
            hung = true;
            break;
        }
        if (tick) tick();
        ::usleep(2000);
    }
    return code;
}

double CliProcess::Seconds() const {
    const Clock::time_point end = pid > 0 ? Clock::now() : ended;
    return std::chrono::duration<double>(end - began).count();
}

std::string CliProcess::Output() {
    Drain();
    std::string all = text;
    // The file's text goes after the pipe's, so the order between the two streams is not kept.
    if (reader == OutputReader::kStopsReadingPipe && !stderrFile.empty()) {
        std::ifstream file(stderrFile);
        std::stringstream err;
        err << file.rdbuf();
        all += err.str();
    }
    return all;
}

}  // namespace trust
