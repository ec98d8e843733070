/*
 * Queues flushes under a mutex and runs them one at a time on a single thread, which starts with
 * the first job. The destructor asks it to stop and joins it after the queue is empty.
 */
#include "app/LogSyncer.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

LogSyncer::~LogSyncer() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
}

void LogSyncer::SyncData(int fd) {
    // The duplicate refers to the same open file, and the job closes it; without one the flush is
    // skipped.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    Post([own] {
        fdatasync(own);
        close(own);
    });
}

void LogSyncer::SyncFolder(const std::string& folder) {
    Post([folder] {
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return;
        fsync(dir);
        close(dir);
    });
}

void LogSyncer::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs.push_back(std::move(job));
        if (!thread.joinable()) thread = std::thread(&LogSyncer::Run, this);
    }
    wake.notify_one();
}

void LogSyncer::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        // Empty here means stopping: jobs still queued go first.
        if (jobs.empty()) return;
        std::function<void()> job = std::move(jobs.front());
        jobs.pop_front();
        // Released while the job runs, so that Post() never waits for the disk.
        lock.unlock();
        job();
        lock.lock();
    }
}
