#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/TickClock.h"
#include "platform/StateFolder.h"

// Runs the record's file changes on a thread of its own, one at a time and
// in the order given, so that the thread stepping the sequence never waits on
// the disk (a lock held by another run, a slow fsync, a network home). The
// results come back, in order, to whoever polls for them.
//
// A job may hang in a system call on a hung folder for as long as the folder
// does: its thread is then left to it, never joined, so that neither the run
// nor the program's exit waits on it. A job must therefore own all it uses.
class RecordWorker {
  public:
    using Job = std::function<platform::FolderResult()>;
    // A job's tag and what it came to.
    using Done = std::pair<int, platform::FolderResult>;

    // `exitWait` is how long the destructor lets the jobs still waiting run.
    explicit RecordWorker(std::chrono::milliseconds exitWait);
    // Runs the jobs still waiting, for up to `exitWait`: a change asked for is
    // not dropped unless the disk holds it up longer.
    ~RecordWorker();
    RecordWorker(const RecordWorker&) = delete;
    RecordWorker& operator=(const RecordWorker&) = delete;

    void Post(int tag, Job job);
    // The jobs finished since the last call.
    std::vector<Done> TakeDone();
    // Waits until every job posted has run, or `bound` has passed; false then.
    bool Settle(std::chrono::milliseconds bound);
    // The same, with the bound on `clock`.
    bool Settle(const TickClock& clock, uint32_t boundMs);
    // Leaves the thread to the jobs it has, unwaited for: for a job stuck on
    // a hung folder. Nothing may be posted after.
    void Abandon();

  private:
    // What the thread shares with this object, kept alive by the thread
    // after a stuck job made the object leave it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable settled;
        std::deque<std::pair<int, Job>> jobs;
        std::vector<Done> done;
        bool busy = false;
        bool stopping = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::chrono::milliseconds exitWait;
    std::thread thread;
};
