#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/TickClock.h"

// Runs jobs on a thread of its own, one at a time and in the order posted, so
// that the thread posting them (a window's, the one stepping a radio) never
// waits on what they wait on: a disk, a lock held by another run, a folder
// that stopped answering.
//
// One shutdown rule: the destructor lets the jobs still waiting run for up to
// `exitWait` (and not at all once a Settle() found the queue stuck), then
// leaves the thread to them, never joined. A job may hang in a system call for
// as long as a folder does, so a job must own all it uses.
class BackgroundQueue {
  public:
    using Job = std::function<void()>;

    explicit BackgroundQueue(std::chrono::milliseconds exitWait);
    ~BackgroundQueue();
    BackgroundQueue(const BackgroundQueue&) = delete;
    BackgroundQueue& operator=(const BackgroundQueue&) = delete;

    // The thread starts at the first job: a queue never used has none.
    void Post(Job job);
    // Waits until every job posted has run, or `bound` has passed: false
    // then, and the queue counts as stuck from then on.
    bool Settle(std::chrono::milliseconds bound);
    // The same, with the bound read on `clock`.
    bool Settle(const TickClock& clock, uint32_t boundMs);
    bool Stuck() const { return stuck; }
    // Leaves the thread to the jobs it has, unwaited for. Nothing may be
    // posted after.
    void Abandon();

  private:
    // What the thread shares with this object, kept alive by the thread
    // after a stuck job made the object leave it.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable settled;
        std::deque<Job> jobs;
        bool busy = false;
        bool stopping = false;
        bool Idle() const { return jobs.empty() && !busy; }
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::chrono::milliseconds exitWait;
    bool stuck = false;
    std::thread thread;
};
