#include "cli/QueuedStandardStreams.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <vector>

namespace cli {

QueuedStandardStreams::QueuedStandardStreams()
    : outQueue(STDOUT_FILENO),
      errQueue(STDERR_FILENO),
      outBuffer(outQueue),
      errBuffer(errQueue),
      oldOut(std::cout.rdbuf(&outBuffer)),
      oldErr(std::cerr.rdbuf(&errBuffer)) {}

QueuedStandardStreams::~QueuedStandardStreams() {
    std::cout.rdbuf(oldOut);
    std::cerr.rdbuf(oldErr);
}

// Both at once: a stalled standard output must not starve standard error's last lines.
void QueuedStandardStreams::DrainWithin(int ms) {
    std::cout.flush();
    std::cerr.flush();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::vector<pollfd> watched;
        for (OutputQueue* queue : {&outQueue, &errQueue}) {
            queue->Flush();
            if (queue->Pending() && queue->PollHandle() >= 0)
                watched.push_back({queue->PollHandle(), POLLOUT, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (watched.empty() || left.count() <= 0) return;
        // A signal only cuts one wait short; the deadline still holds.
        poll(watched.data(), watched.size(), static_cast<int>(left.count()));
    }
}

}  // namespace cli
