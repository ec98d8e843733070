#include "sequence/RecordWorker.h"

void RecordWorker::Post(int tag, Job job) {
    queue.Post([results = results, tag, job = std::move(job)]() mutable {
        const platform::FolderResult result = job();
        job = nullptr;  // its captures go before the result is told
        std::lock_guard<std::mutex> hold(results->mutex);
        results->done.emplace_back(tag, result);
    });
}

std::vector<RecordWorker::Done> RecordWorker::TakeDone() {
    std::lock_guard<std::mutex> hold(results->mutex);
    return std::exchange(results->done, {});
}
