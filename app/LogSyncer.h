#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Takes the session log's flushes to the disk (the file's data, its folder
// after a rename) on a thread of its own, in the order asked: a slow or
// network disk must not hold the loop that drives the radio. What was asked
// is done before this object goes.
class LogSyncer {
  public:
    LogSyncer() = default;
    ~LogSyncer();
    LogSyncer(const LogSyncer&) = delete;
    LogSyncer& operator=(const LogSyncer&) = delete;

    // The file's data as written so far; `fd` may be closed meanwhile.
    void SyncData(int fd);
    // The folder's entries, after a file in it was linked or renamed.
    void SyncFolder(const std::string& folder);

  private:
    void Post(std::function<void()> job);
    void Run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};
