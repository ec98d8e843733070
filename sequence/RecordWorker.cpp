#include "sequence/RecordWorker.h"

#include "base/ClockWait.h"

RecordWorker::RecordWorker(std::chrono::milliseconds exitWaitMs) : exitWait(exitWaitMs) {}

std::unique_ptr<RecordSaver> RecordWorker::Make(std::chrono::milliseconds exitWait) {
    return std::make_unique<RecordWorker>(exitWait);
}

RecordWorker::~RecordWorker() {
    if (!thread.joinable()) return;
    bool idle = false;
    {
        std::unique_lock<std::mutex> hold(shared->mutex);
        shared->stopping = true;
        shared->wake.notify_all();
        idle = shared->settled.wait_for(hold, exitWait,
                                        [this] { return shared->jobs.empty() && !shared->busy; });
    }
    if (idle)
        thread.join();
    else
        thread.detach();
}

void RecordWorker::Post(int tag, Job job) {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->jobs.emplace_back(tag, std::move(job));
        // Started at the first job: a sequence that never saves has no thread.
        if (!thread.joinable()) thread = std::thread(&RecordWorker::Run, shared);
    }
    shared->wake.notify_one();
}

std::vector<RecordWorker::Done> RecordWorker::TakeDone() {
    std::lock_guard<std::mutex> hold(shared->mutex);
    return std::exchange(shared->done, {});
}

bool RecordWorker::Settle(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    return shared->settled.wait_for(hold, bound,
                                    [this] { return shared->jobs.empty() && !shared->busy; });
}

bool RecordWorker::Settle(const TickClock& clock, uint32_t boundMs) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    return WaitOnClock(shared->settled, hold, clock, boundMs,
                       [this] { return shared->jobs.empty() && !shared->busy; });
}

void RecordWorker::Abandon() {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->stopping = true;
    }
    shared->wake.notify_all();
    if (thread.joinable()) thread.detach();
}

void RecordWorker::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    for (;;) {
        shared->wake.wait(hold, [&] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->jobs.empty()) return;  // stopping, with nothing left to do
        auto [tag, job] = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->busy = true;
        hold.unlock();
        const RecordProblem result = job();
        // The job's captures go here, off the lock.
        job = nullptr;
        hold.lock();
        shared->busy = false;
        shared->done.emplace_back(tag, result);
        if (shared->jobs.empty()) shared->settled.notify_all();
    }
}
