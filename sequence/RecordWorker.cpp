#include "sequence/RecordWorker.h"

RecordWorker::~RecordWorker() {
    {
        std::lock_guard<std::mutex> hold(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void RecordWorker::Post(int tag, Job job) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        jobs.emplace_back(tag, std::move(job));
        // Started at the first job: a sequence that never saves has no thread.
        if (!thread.joinable()) thread = std::thread(&RecordWorker::Run, this);
    }
    wake.notify_one();
}

std::vector<RecordWorker::Done> RecordWorker::TakeDone() {
    std::lock_guard<std::mutex> hold(mutex);
    return std::exchange(done, {});
}

void RecordWorker::Settle() {
    std::unique_lock<std::mutex> hold(mutex);
    settled.wait(hold, [this] { return jobs.empty() && !busy; });
}

void RecordWorker::Run() {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
        wake.wait(hold, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty()) return;  // stopping, with nothing left to do
        auto [tag, job] = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        hold.unlock();
        const platform::FolderResult result = job();
        hold.lock();
        busy = false;
        done.emplace_back(tag, result);
        if (jobs.empty()) settled.notify_all();
    }
}
