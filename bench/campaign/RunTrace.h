#pragma once
// What happened last in a run, on the time the run keeps: the sequence's
// states, the bytes the updater sent and took in, and the radio's events. A
// run that ends otherwise than expected prints it, so that a time-out shows
// how late the radio's answer came, if at all.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace campaign {

class RunTrace {
  public:
    using MicrosNow = std::function<int64_t()>;
    // Stamps lines with `now`; by default the real time since the trace began.
    explicit RunTrace(MicrosNow now = {});
    // Thread-safe: the radio's events come from its own thread.
    void Note(const std::string& what);
    std::string Text() const;
    void Clear();

  private:
    static constexpr size_t kKept = 40;
    mutable std::mutex mutex;
    MicrosNow now;
    std::deque<std::string> lines;
};

}  // namespace campaign
