#pragma once
// One run of the terminal program as a user starts it: its own process, its
// own environment, and output that is read, never read, or a terminal that
// the user stops with Ctrl+S.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trust {

enum class OutputReader {
    kReads,             // a pipe read as the program writes
    kStopsReadingPipe,  // a pipe that fills up once Stall() is called, stderr to a file
    kStopsTerminal,     // a pseudo-terminal that Stall() stops with XOFF, Resume() starts
};

struct Launch {
    std::string program;
    std::vector<std::string> args;
    // Over the campaign's base environment; nullopt unsets the variable.
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    OutputReader reader = OutputReader::kReads;
    std::string stderrFile;  // kStopsReadingPipe: where standard error goes
    // Another user to run as (root only); -1: as this process.
    int uid = -1;
    int gid = -1;
};

class CliProcess {
  public:
    using Clock = std::chrono::steady_clock;
    // The code of a run that a signal ended: minus the signal.
    static constexpr int kNotStarted = -1000;

    explicit CliProcess(const Launch& launch);
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool Started() const { return pid > 0 || code != kNotStarted; }
    // Reads what the reader would and reaps the process; false once it ended.
    bool Running();
    void Stall();
    void Resume();
    void Signal(int number);
    // Polls until the end, calling `tick` between polls; past `limit` the
    // process is killed and the code is the kill's.
    int Wait(std::chrono::milliseconds limit, const std::function<void()>& tick = {});

    int Code() const { return code; }
    // Whether Wait() had to kill it: a hang, not an answer.
    bool Hung() const { return hung; }
    double Seconds() const;
    // Everything it printed that a reader got (and standard error's file).
    std::string Output();

  private:
    void Drain();

    pid_t pid = -1;
    int code = kNotStarted;
    int readEnd = -1;
    int keptChildEnd = -1;  // a stopped pipe is filled through it
    OutputReader reader;
    std::string stderrFile;
    bool stalled = false;
    bool hung = false;
    std::string text;
    Clock::time_point began;
    Clock::time_point ended;
};

// The environment every run starts from, built here and not this process's,
// so that nothing of the caller's leads the program to other folders, radios,
// a clock or a bus: the system's PATH, C.UTF-8 and the sanitizers' options.
std::vector<std::string> BaseEnvironment();

}  // namespace trust
