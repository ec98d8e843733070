#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/BackgroundQueue.h"
#include "base/TickClock.h"
#include "sequence/RecordSaver.h"

// Runs the record's file changes in the background, one at a time and in the
// order given, so that the thread stepping the sequence never waits on the
// disk (a lock held by another run, a slow fsync, a network home). The
// results come back, in order, to whoever polls for them. A job stuck on a
// hung folder is left to its thread (see BackgroundQueue), so a job must own
// all it uses.
class RecordWorker final : public RecordSaver {
  public:
    // `exitWait` is how long the destructor lets the jobs still waiting run.
    explicit RecordWorker(std::chrono::milliseconds exitWait) : queue(exitWait) {}
    // Runs the jobs still waiting, for up to `exitWait`: a change asked for is
    // not dropped unless the disk holds it up longer.
    ~RecordWorker() override = default;
    RecordWorker(const RecordWorker&) = delete;
    RecordWorker& operator=(const RecordWorker&) = delete;

    // Makes one, as a RecordSaverMaker.
    static std::unique_ptr<RecordSaver> Make(std::chrono::milliseconds exitWait);

    void Post(int tag, Job job) override;
    std::vector<Done> TakeDone() override;
    bool Settle(std::chrono::milliseconds bound) override { return queue.Settle(bound); }
    bool Settle(const TickClock& clock, uint32_t boundMs) override {
        return queue.Settle(clock, boundMs);
    }
    // Leaves the thread to the jobs it has, unwaited for.
    void Abandon() override { queue.Abandon(); }

  private:
    // The results, kept alive by the jobs after a stuck one made this object leave them.
    struct Results {
        std::mutex mutex;
        std::vector<Done> done;
    };

    std::shared_ptr<Results> results = std::make_shared<Results>();
    BackgroundQueue queue;
};
