#include "flow/LogWriter.h"

#include <utility>

// What waits is given `exitWait` to reach the disk; a disk that does not take
// it in time (or one already stuck) is left to the queue's thread.
LogWriter::LogWriter(std::shared_ptr<LogDisk> disk, size_t bound, std::chrono::milliseconds wait)
    : shared(std::make_shared<Shared>(std::move(disk))), waitingBound(bound), queue(wait) {}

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

LogWriter::Status LogWriter::Look() const {
    std::lock_guard<std::mutex> hold(shared->mutex);
    return shared->status;
}

void LogWriter::Post(Job job) {
    // Started at the first job: a log never opened has no thread.
    queue.Post([shared = shared, job = std::move(job)] { Do(*shared, job); });
}

// Runs off the lock, which only the status's own changes take.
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
