/*
 * Sorts a stream's bytes into lasting text, queued at once, and transient text, collected until
 * its scope ends and then queued as one piece under its key. The mutex guards the collecting
 * state, which belongs to one thread at a time; what other threads say meanwhile stays lasting.
 */
#include "cli/QueuedStreamBuffer.h"

namespace cli {

void QueuedStreamBuffer::BeginTransient(const std::string& key) {
    std::lock_guard<std::mutex> guard(mutex);
    transientThread = std::this_thread::get_id();
    transientKey = key;
    transientBytes.clear();
}

void QueuedStreamBuffer::EndTransient() {
    std::string bytes;
    std::string key;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A default id matches no running thread, so later text is lasting again.
        transientThread = {};
        bytes.swap(transientBytes);
        key.swap(transientKey);
    }
    // Called after the lock is released, so other writers are not held up by the queue.
    queue.AddTransient(bytes, key);
}

void QueuedStreamBuffer::Take(const char* s, std::size_t n) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (transientThread == std::this_thread::get_id()) {
            transientBytes.append(s, n);
            return;
        }
    }
    queue.AddLasting({s, n});
}

QueuedStreamBuffer::int_type QueuedStreamBuffer::overflow(int_type c) {
    // End of file carries no character; not_eof reports success without queuing anything.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    Take(&byte, 1);
    return c;
}

std::streamsize QueuedStreamBuffer::xsputn(const char* s, std::streamsize n) {
    if (n > 0) Take(s, static_cast<std::size_t>(n));
    return n;
}

int QueuedStreamBuffer::sync() {
    queue.Flush();
    return 0;
}

TransientOutput::TransientOutput(std::ostream& o, const std::string& key)
    : out(o), buffer(dynamic_cast<QueuedStreamBuffer*>(o.rdbuf())) {
    if (buffer != nullptr) buffer->BeginTransient(key);
}

TransientOutput::~TransientOutput() {
    if (buffer != nullptr) buffer->EndTransient();
}

}  // namespace cli
