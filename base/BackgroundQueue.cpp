#include "base/BackgroundQueue.h"

#include <utility>

#include "base/ClockWait.h"

BackgroundQueue::BackgroundQueue(std::chrono::milliseconds wait) : exitWait(wait) {}

BackgroundQueue::~BackgroundQueue() {
    if (!thread.joinable()) return;
    bool idle = false;
    {
        std::unique_lock<std::mutex> hold(shared->mutex);
        shared->stopping = true;
        shared->wake.notify_all();
        if (!stuck)
            idle = shared->settled.wait_for(hold, exitWait, [this] { return shared->Idle(); });
    }
    if (idle)
        thread.join();
    else
        thread.detach();
}

void BackgroundQueue::Post(Job job) {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->jobs.push_back(std::move(job));
        if (!thread.joinable()) thread = std::thread(&BackgroundQueue::Run, shared);
    }
    shared->wake.notify_one();
}

bool BackgroundQueue::Settle(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    if (shared->settled.wait_for(hold, bound, [this] { return shared->Idle(); })) return true;
    stuck = true;
    return false;
}

bool BackgroundQueue::Settle(const TickClock& clock, uint32_t boundMs) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    if (WaitOnClock(shared->settled, hold, clock, boundMs, [this] { return shared->Idle(); }))
        return true;
    stuck = true;
    return false;
}

void BackgroundQueue::Abandon() {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    stuck = true;
    if (thread.joinable()) thread.detach();
}

void BackgroundQueue::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    for (;;) {
        shared->wake.wait(hold, [&] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->jobs.empty()) return;  // stopping, with nothing left to do
        Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->busy = true;
        hold.unlock();
        job();
        // The job's captures go here, off the lock.
        job = nullptr;
        hold.lock();
        shared->busy = false;
        if (shared->jobs.empty()) shared->settled.notify_all();
    }
}
