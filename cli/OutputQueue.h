#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/OutputDescriptor.h"

namespace cli {

// What the program has said and the reader has not taken yet, for one output
// descriptor, written only as fast as the reader reads. Lasting text (screens,
// results, the JSON outcome and error objects) is kept until it is written;
// a transient piece (a progress line or event) gives way to the next one of
// its kind, so a reader who stalls gets the latest progress, not a backlog.
// Safe to use from several threads.
class OutputQueue {
  public:
    explicit OutputQueue(int fd);
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    void AddLasting(std::string_view bytes);
    // `key` names what the piece shows (one radio's progress): a queued piece
    // of the same key that nothing lasting follows and that has not begun to
    // be written is dropped for it.
    void AddTransient(std::string_view bytes, const std::string& key);
    // Writes what the reader takes now, without waiting.
    void Flush();
    bool Pending() const;
    // What to poll for POLLOUT while something is pending; -1 when writing never waits.
    int PollHandle() const { return descriptor.PollHandle(); }
    // Bytes dropped: transient pieces superseded, or anything once the
    // output is gone or the queue is full.
    std::size_t Dropped() const;

    // Beyond this the reader is not coming back soon: new text is dropped.
    static constexpr std::size_t kMaxQueuedBytes = 1 << 20;

  private:
    struct Piece {
        std::string bytes;
        bool transient = false;
        std::string key;
        std::size_t written = 0;
    };
    bool Admit(std::size_t size);
    void FlushLocked();

    mutable std::mutex mutex;
    OutputDescriptor descriptor;
    std::deque<Piece> pieces;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;
    bool gone = false;
};

}  // namespace cli
