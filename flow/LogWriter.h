#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/TickClock.h"
#include "flow/LogDisk.h"

// Does a session log's disk work on a thread of its own, in the order asked,
// so that the thread driving the radio or the window never waits on the
// disk. What waits for the disk is bounded: text past the bound is refused,
// never waited for. A call stuck on a folder that stopped answering keeps
// its thread for as long as the folder does: the thread is then left behind,
// never joined, and owns all it uses.
class LogWriter {
  public:
    // What the disk work came to so far.
    struct Status {
        bool made = false;  // Make() has come back
        LogDisk::Made log;  // what it came to; the name follows a rename
        int failures = 0;   // appends that failed
        int lastError = 0;  // the errno of the last of them
    };

    // `waitingBound`: bytes that may wait for the disk; `exitWait`: how long
    // the destructor lets the disk take what still waits.
    LogWriter(std::shared_ptr<LogDisk> disk, size_t waitingBound,
              std::chrono::milliseconds exitWait);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Make(const std::string& stateFolder, int keep);
    // False, with nothing taken, when the bytes already waiting and these
    // would pass the bound.
    bool Append(std::string bytes);
    void Sync();
    void Rename(const std::string& marked);
    // Waits until everything asked is done, or `boundMs` of `clock` have
    // passed: false then, and the disk counts as stuck from then on.
    bool Settle(const TickClock& clock, uint32_t boundMs);
    bool Stuck() const { return stuck; }
    Status Look() const;

  private:
    struct Job {
        enum class Kind { kMake, kAppend, kSync, kRename };
        Kind kind;
        std::string text;  // the bytes, the folder or the new name
        int keep = 0;
    };
    // What the thread shares with this object; the thread keeps it alive
    // after a stuck call made the object leave it.
    struct Shared {
        explicit Shared(std::shared_ptr<LogDisk> d) : disk(std::move(d)) {}
        const std::shared_ptr<LogDisk> disk;
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable settled;
        std::deque<Job> jobs;
        size_t waitingBytes = 0;
        bool busy = false;
        bool stopping = false;
        Status status;
    };
    void Post(Job job);
    static void Run(const std::shared_ptr<Shared>& shared);
    static void Do(Shared& shared, const Job& job);

    std::shared_ptr<Shared> shared;
    size_t waitingBound;
    std::chrono::milliseconds exitWait;
    bool stuck = false;
    std::thread thread;
};
