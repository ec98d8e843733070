#pragma once
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "cli/OutputQueue.h"

namespace cli {

// A stream buffer that hands what a stream says to an OutputQueue, so that
// `out << ...` never waits for the reader. Text is lasting unless it is said
// inside a TransientOutput.
class QueuedStreamBuffer : public std::streambuf {
  public:
    explicit QueuedStreamBuffer(OutputQueue& target) : queue(target) {}

    // The calling thread's text until EndTransient is one transient piece.
    void BeginTransient(const std::string& key);
    void EndTransient();

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void Take(const char* s, std::size_t n);

    OutputQueue& queue;
    std::mutex mutex;
    std::thread::id transientThread;  // default: no transient piece is being said
    std::string transientKey;
    std::string transientBytes;
};

// Marks what a stream says in this scope as transient progress named `key`;
// does nothing on a stream that is not queued (a test's string stream).
class TransientOutput {
  public:
    TransientOutput(std::ostream& out, const std::string& key);
    ~TransientOutput();
    TransientOutput(const TransientOutput&) = delete;
    TransientOutput& operator=(const TransientOutput&) = delete;

  private:
    std::ostream& out;
    QueuedStreamBuffer* buffer;
};

}  // namespace cli
