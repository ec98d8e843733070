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

#include "sequence/RecordSaver.h"

// Runs the record's file changes on a thread of its own, one at a time and
// in the order given, so that the thread stepping the sequence never waits on
// the disk (a lock held by another run, a slow fsync, a network home). The
// results come back, in order, to whoever polls for them.
//
// A job may hang in a system call on a hung folder for as long as the folder
// does: its thread is then left to it, never joined, so that neither the run
// nor the program's exit waits on it. A job must therefore own all it uses.
class RecordWorker final : public RecordSaver {
  public:
    // `exitWait` is how long the destructor lets the jobs still waiting run.
    explicit RecordWorker(std::chrono::milliseconds exitWait);
    // Runs the jobs still waiting, for up to `exitWait`: a change asked for is
    // not dropped unless the disk holds it up longer.
    ~RecordWorker() override;
    RecordWorker(const RecordWorker&) = delete;
    RecordWorker& operator=(const RecordWorker&) = delete;

    // Makes one, as a RecordSaverMaker.
    static std::unique_ptr<RecordSaver> Make(std::chrono::milliseconds exitWait);

    void Post(int tag, Job job) override;
    std::vector<Done> TakeDone() override;
    bool Settle(std::chrono::milliseconds bound) override;
    bool Settle(const TickClock& clock, uint32_t boundMs) override;
    // Leaves the thread to the jobs it has, unwaited for.
    void Abandon() override;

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
