#pragma once
// What happened last in a run, on one real-time axis: the sequence's states,
// the bytes the updater sent and took in, and the radio's events. A run that
// ends otherwise than expected prints it, so that a time-out that fired on a
// loaded machine shows how late the radio's answer came, if at all.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>

namespace campaign {

class RunTrace {
  public:
    RunTrace() : origin(std::chrono::steady_clock::now()) {}
    // Thread-safe: the radio's events come from its own thread.
    void Note(const std::string& what);
    std::string Text() const;
    void Clear();

  private:
    static constexpr size_t kKept = 40;
    mutable std::mutex mutex;
    std::chrono::steady_clock::time_point origin;
    std::deque<std::string> lines;
};

}  // namespace campaign
