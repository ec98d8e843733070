#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/StateFolder.h"

// Runs the record's file changes on a thread of its own, one at a time and
// in the order given, so that the thread stepping the sequence never waits on
// the disk (a lock held by another run, a slow fsync, a network home). The
// results come back, in order, to whoever polls for them.
class RecordWorker {
  public:
    using Job = std::function<platform::FolderResult()>;
    // A job's tag and what it came to.
    using Done = std::pair<int, platform::FolderResult>;

    RecordWorker() = default;
    // Runs the jobs still waiting: a change asked for is not dropped.
    ~RecordWorker();
    RecordWorker(const RecordWorker&) = delete;
    RecordWorker& operator=(const RecordWorker&) = delete;

    void Post(int tag, Job job);
    // The jobs finished since the last call.
    std::vector<Done> TakeDone();
    // Waits until every job posted has run.
    void Settle();

  private:
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::deque<std::pair<int, Job>> jobs;
    std::vector<Done> done;
    bool busy = false;
    bool stopping = false;
    std::thread thread;
};
