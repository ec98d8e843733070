#pragma once
#include <sys/types.h>

#include <cstddef>

namespace cli {

// One of the program's output descriptors, written so that a reader who stops
// reading (Ctrl+S, a frozen SSH session, a pipe nobody drains) never blocks
// the caller. A terminal or a pipe is opened again privately with O_NONBLOCK,
// so the flags of the descriptor the shell shares with us stay as they were
// (where it cannot be, the shared one is non-blocking only during each write);
// a socket is sent to without waiting; a file or /dev/null never stalls and
// is written whole.
class OutputDescriptor {
  public:
    explicit OutputDescriptor(int fd);
    ~OutputDescriptor();
    OutputDescriptor(const OutputDescriptor&) = delete;
    OutputDescriptor& operator=(const OutputDescriptor&) = delete;

    // Bytes taken; 0 when the reader cannot take any now; -1 when the output
    // is gone for good (a closed pipe, a hung-up terminal).
    ssize_t Write(const char* data, std::size_t size);
    // What to poll for POLLOUT; -1 when writing never waits.
    int PollHandle() const;

  private:
    enum class Kind { kClosed, kWhole, kSocket, kPrivate, kShared };

    Kind kind = Kind::kClosed;
    int fd = -1;
    int privateFd = -1;
};

}  // namespace cli
