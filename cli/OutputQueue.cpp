/*
 * Holds output in order until the descriptor takes it, under one mutex. AddLasting only queues,
 * while AddTransient also flushes. FlushLocked writes from the front and stops when the reader is
 * full or gone.
 */
#include "cli/OutputQueue.h"

namespace cli {

OutputQueue::OutputQueue(int fd) : descriptor(fd) {}

// Needs the mutex held. With 1048570 bytes queued, 6 more fit and 7 are dropped; the caller adds
// the size to queuedBytes.
bool OutputQueue::Admit(std::size_t size) {
    if (!gone && queuedBytes + size <= kMaxQueuedBytes) return true;
    dropped += size;
    return false;
}

void OutputQueue::AddLasting(std::string_view bytes) {
    std::lock_guard<std::mutex> guard(mutex);
    if (bytes.empty() || !Admit(bytes.size())) return;
    // Appending to a half-written piece works because written counts from its start.
    if (!pieces.empty() && !pieces.back().transient)
        pieces.back().bytes.append(bytes);
    else
        pieces.push_back({std::string(bytes), false, "", 0});
    queuedBytes += bytes.size();
}

void OutputQueue::AddTransient(std::string_view bytes, const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex);
    if (bytes.empty()) return;
    // Only the pieces after the last lasting one: a progress line that ends
    // an area's display stays before the text that follows it.
    for (auto it = pieces.end(); it != pieces.begin();) {
        --it;
        if (!it->transient) break;
        // A piece already begun must be finished, or the reader would get a torn line.
        if (it->key != key || it->written > 0) continue;
        queuedBytes -= it->bytes.size();
        dropped += it->bytes.size();
        it = pieces.erase(it);
    }
    if (Admit(bytes.size())) {
        pieces.push_back({std::string(bytes), true, key, 0});
        queuedBytes += bytes.size();
    }
    FlushLocked();
}

void OutputQueue::Flush() {
    std::lock_guard<std::mutex> guard(mutex);
    FlushLocked();
}

// Expects the mutex held, since std::mutex cannot be locked twice by one thread.
void OutputQueue::FlushLocked() {
    while (!pieces.empty()) {
        Piece& piece = pieces.front();
        const ssize_t n = descriptor.Write(piece.bytes.data() + piece.written,
                                           piece.bytes.size() - piece.written);
        if (n < 0) {
            // Nobody will read it: what is queued and what comes is dropped.
            gone = true;
            dropped += queuedBytes;
            queuedBytes = 0;
            pieces.clear();
            return;
        }
        if (n == 0) return;
        // If 60 of 100 bytes are taken, the next write starts at offset 60 and 40 stay counted.
        piece.written += static_cast<std::size_t>(n);
        queuedBytes -= static_cast<std::size_t>(n);
        if (piece.written == piece.bytes.size()) pieces.pop_front();
    }
}

bool OutputQueue::Pending() const {
    std::lock_guard<std::mutex> guard(mutex);
    return !pieces.empty();
}

std::size_t OutputQueue::Dropped() const {
    std::lock_guard<std::mutex> guard(mutex);
    return dropped;
}

}  // namespace cli
