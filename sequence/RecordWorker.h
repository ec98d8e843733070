#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/BackgroundQueue.h"
#include "base/TickClock.h"
#include "platform/StateFolder.h"

// Runs the record's file changes in the background, one at a time and in the
// order given, so that the thread stepping the sequence never waits on the
// disk (a lock held by another run, a slow fsync, a network home). The
// results come back, in order, to whoever polls for them. A job stuck on a
// hung folder is left to its thread (see BackgroundQueue), so a job must own
// all it uses.
class RecordWorker {
  public:
    using Job = std::function<platform::FolderResult()>;
    // A job's tag and what it came to.
    using Done = std::pair<int, platform::FolderResult>;

    // `exitWait` is how long the destructor lets the jobs still waiting run.
    explicit RecordWorker(std::chrono::milliseconds exitWait) : queue(exitWait) {}
    // Runs the jobs still waiting, for up to `exitWait`: a change asked for is
    // not dropped unless the disk holds it up longer.
    ~RecordWorker() = default;
    RecordWorker(const RecordWorker&) = delete;
    RecordWorker& operator=(const RecordWorker&) = delete;

    void Post(int tag, Job job);
    // The jobs finished since the last call.
    std::vector<Done> TakeDone();
    // Waits until every job posted has run, or `bound` has passed; false then.
    bool Settle(std::chrono::milliseconds bound) { return queue.Settle(bound); }
    // The same, with the bound on `clock`.
    bool Settle(const TickClock& clock, uint32_t boundMs) { return queue.Settle(clock, boundMs); }
    // Leaves the thread to the jobs it has, unwaited for: for a job stuck on
    // a hung folder. Nothing may be posted after.
    void Abandon() { queue.Abandon(); }

  private:
    // The results, kept alive by the jobs after a stuck one made this object leave them.
    struct Results {
        std::mutex mutex;
        std::vector<Done> done;
    };

    std::shared_ptr<Results> results = std::make_shared<Results>();
    BackgroundQueue queue;
};
