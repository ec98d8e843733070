#pragma once
#include <streambuf>

#include "cli/OutputQueue.h"
#include "cli/QueuedStreamBuffer.h"

namespace cli {

// For the length of a run, standard output and standard error go through
// output queues, so that the loop driving the radio never waits for their
// readers; the streams get their own buffers back at the end.
class QueuedStandardStreams {
  public:
    QueuedStandardStreams();
    ~QueuedStandardStreams();
    QueuedStandardStreams(const QueuedStandardStreams&) = delete;
    QueuedStandardStreams& operator=(const QueuedStandardStreams&) = delete;

    OutputQueue& Out() { return outQueue; }
    OutputQueue& Err() { return errQueue; }
    // At the end of a run: the final lines get this long to be read.
    void DrainWithin(int ms);

  private:
    OutputQueue outQueue;
    OutputQueue errQueue;
    QueuedStreamBuffer outBuffer;
    QueuedStreamBuffer errBuffer;
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

}  // namespace cli
