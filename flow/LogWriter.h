#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/BackgroundQueue.h"
#include "base/TickClock.h"
#include "flow/LogDisk.h"

// Does a session log's disk work in the background, in the order asked, so
// that the thread driving the radio or the window never waits on the disk.
// What waits for the disk is bounded: text past the bound is refused, never
// waited for. A call stuck on a folder that stopped answering keeps its
// thread for as long as the folder does (see BackgroundQueue).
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
    bool Settle(const TickClock& clock, uint32_t boundMs) { return queue.Settle(clock, boundMs); }
    bool Stuck() const { return queue.Stuck(); }
    Status Look() const;

  private:
    struct Job {
        enum class Kind { kMake, kAppend, kSync, kRename };
        Kind kind;
        std::string text;  // the bytes, the folder or the new name
        int keep = 0;
    };
    // What the jobs share with this object; they keep it alive after a stuck
    // call made the object leave them.
    struct Shared {
        explicit Shared(std::shared_ptr<LogDisk> d) : disk(std::move(d)) {}
        const std::shared_ptr<LogDisk> disk;
        mutable std::mutex mutex;
        size_t waitingBytes = 0;
        Status status;
    };
    void Post(Job job);
    static void Do(Shared& shared, const Job& job);

    std::shared_ptr<Shared> shared;
    size_t waitingBound;
    BackgroundQueue queue;
};
