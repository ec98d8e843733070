/*
 * Settles once, in the constructor, how a descriptor is to be written, and follows that choice in
 * each later write. Write switches on the stored kind, and PollHandle names the descriptor to wait
 * on after Write has returned 0. The destructor closes the private descriptor or puts the shared
 * flags back.
 */
#include "cli/OutputDescriptor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cli {
namespace {

// A character device counts only if it is a terminal, so /dev/null is written whole.
bool CanStall(const struct stat& info, int fd) {
    return S_ISFIFO(info.st_mode) || (S_ISCHR(info.st_mode) && isatty(fd) == 1);
}

// A new open file description of the same pipe or terminal: O_NONBLOCK on it
// is ours alone.
int OpenPrivately(int fd) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // A pipe with no reader left fails here with ENXIO, which sends the constructor to the shared
    // descriptor.
    return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

}  // namespace

OutputDescriptor::OutputDescriptor(int descriptor) : fd(descriptor) {
    struct stat info {};
    // The kind stays kClosed, so Write returns -1.
    if (fd < 0 || fstat(fd, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        kind = Kind::kSocket;
    } else if (!CanStall(info, fd)) {
        kind = Kind::kWhole;
    } else if ((privateFd = OpenPrivately(fd)) >= 0) {
        kind = Kind::kPrivate;
    } else {
        // A terminal that belongs to another user (after su) cannot be opened
        // again: the shared description goes non-blocking for our lifetime.
        sharedFlags = fcntl(fd, F_GETFL);
        kind = sharedFlags >= 0 && fcntl(fd, F_SETFL, sharedFlags | O_NONBLOCK) == 0 ? Kind::kShared
                                                                                     : Kind::kWhole;
    }
}

OutputDescriptor::~OutputDescriptor() {
    if (privateFd >= 0) close(privateFd);
    // The flags belong to the open file description, which other processes may still use after we
    // exit.
    if (kind == Kind::kShared) fcntl(fd, F_SETFL, sharedFlags);
}

ssize_t OutputDescriptor::Write(const char* data, std::size_t size) {
    if (size == 0) return 0;
    for (;;) {
        ssize_t n = -1;
        switch (kind) {
            case Kind::kClosed:
                return -1;
            case Kind::kWhole: {
                std::size_t done = 0;
                // A short write is continued, so the result is the full size or -1, never a part.
                while (done < size) {
                    n = write(fd, data + done, size - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return -1;
                    done += static_cast<std::size_t>(n);
                }
                return static_cast<ssize_t>(done);
            }
            case Kind::kSocket:
                // The flags act on this call alone; MSG_NOSIGNAL turns SIGPIPE into an EPIPE
                // error.
                n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Kind::kPrivate:
                n = write(privateFd, data, size);
                break;
            case Kind::kShared:
                n = write(fd, data, size);
                break;
        }
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        // A full pipe gives EAGAIN, hence 0: the caller keeps its bytes and tries later.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int OutputDescriptor::PollHandle() const {
    switch (kind) {
        case Kind::kSocket:
        case Kind::kShared:
            return fd;
        case Kind::kPrivate:
            return privateFd;
        default:
            return -1;
    }
}

}  // namespace cli
