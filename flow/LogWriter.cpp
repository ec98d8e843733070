#include "flow/LogWriter.h"

#include <utility>

#include "base/ClockWait.h"

LogWriter::LogWriter(std::shared_ptr<LogDisk> disk, size_t bound, std::chrono::milliseconds wait)
    : shared(std::make_shared<Shared>(std::move(disk))), waitingBound(bound), exitWait(wait) {}

// What waits is given `exitWait` to reach the disk; a disk that does not take
// it in time (or one already stuck) is left to the thread.
LogWriter::~LogWriter() {
    if (!thread.joinable()) return;
    bool idle = false;
    {
        std::unique_lock<std::mutex> hold(shared->mutex);
        shared->stopping = true;
        shared->wake.notify_all();
        if (!stuck)
            idle = shared->settled.wait_for(
                hold, exitWait, [this] { return shared->jobs.empty() && !shared->busy; });
    }
    if (idle)
        thread.join();
    else
        thread.detach();
}

void LogWriter::Make(const std::string& stateFolder, int keep) {
    Post({Job::Kind::kMake, stateFolder, keep});
}

bool LogWriter::Append(std::string bytes) {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        if (shared->waitingBytes + bytes.size() > waitingBound) return false;
        shared->waitingBytes += bytes.size();
    }
    Post({Job::Kind::kAppend, std::move(bytes), 0});
    return true;
}

void LogWriter::Sync() {
    Post({Job::Kind::kSync, {}, 0});
}

void LogWriter::Rename(const std::string& marked) {
    Post({Job::Kind::kRename, marked, 0});
}

bool LogWriter::Settle(const TickClock& clock, uint32_t boundMs) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    if (WaitOnClock(shared->settled, hold, clock, boundMs,
                    [this] { return shared->jobs.empty() && !shared->busy; }))
        return true;
    stuck = true;
    return false;
}

LogWriter::Status LogWriter::Look() const {
    std::lock_guard<std::mutex> hold(shared->mutex);
    return shared->status;
}

void LogWriter::Post(Job job) {
    {
        std::lock_guard<std::mutex> hold(shared->mutex);
        shared->jobs.push_back(std::move(job));
        // Started at the first job: a log never opened has no thread.
        if (!thread.joinable()) thread = std::thread(&LogWriter::Run, shared);
    }
    shared->wake.notify_one();
}

void LogWriter::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock<std::mutex> hold(shared->mutex);
    for (;;) {
        shared->wake.wait(hold, [&] { return shared->stopping || !shared->jobs.empty(); });
        if (shared->jobs.empty()) return;  // stopping, with nothing left to do
        const Job job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->busy = true;
        hold.unlock();
        Do(*shared, job);
        hold.lock();
        shared->busy = false;
        if (shared->jobs.empty()) shared->settled.notify_all();
    }
}

// Runs off the lock, which only this thread's own changes of the status take.
void LogWriter::Do(Shared& shared, const Job& job) {
    LogDisk& disk = *shared.disk;
    LogDisk::Made log;
    {
        std::lock_guard<std::mutex> hold(shared.mutex);
        log = shared.status.log;
    }
    if (job.kind == Job::Kind::kMake) {
        const LogDisk::Made made = disk.Make(job.text, job.keep);
        std::lock_guard<std::mutex> hold(shared.mutex);
        shared.status.made = true;
        shared.status.log = made;
        return;
    }
    if (job.kind == Job::Kind::kAppend) {
        const int error = log.ok ? disk.Append(log.path, job.text) : 0;
        std::lock_guard<std::mutex> hold(shared.mutex);
        shared.waitingBytes -= job.text.size();
        if (error != 0) {
            ++shared.status.failures;
            shared.status.lastError = error;
        }
        return;
    }
    if (!log.ok) return;
    if (job.kind == Job::Kind::kSync) {
        disk.SyncData(log.path);
    } else if (disk.Rename(log.path, job.text)) {
        std::lock_guard<std::mutex> hold(shared.mutex);
        shared.status.log.path = job.text;
    }
}
