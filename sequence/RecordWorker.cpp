#include "sequence/RecordWorker.h"

std::unique_ptr<RecordSaver> RecordWorker::Make(std::chrono::milliseconds exitWait) {
    return std::make_unique<RecordWorker>(exitWait);
}

void RecordWorker::Post(int tag, Job job) {
    queue.Post([results = results, tag, job = std::move(job)]() mutable {
        const RecordProblem result = job();
        job = nullptr;  // its captures go before the result is told
        std::lock_guard<std::mutex> hold(results->mutex);
        results->done.emplace_back(tag, result);
    });
}

std::vector<RecordWorker::Done> RecordWorker::TakeDone() {
    std::lock_guard<std::mutex> hold(results->mutex);
    return std::exchange(results->done, {});
}
