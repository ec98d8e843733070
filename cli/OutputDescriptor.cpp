#include "cli/OutputDescriptor.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace cli {
namespace {

// The kernel's encoding of a device number, as TIOCGDEV gives it.
unsigned int DeviceMajor(unsigned int device) {
    return (device & 0xfff00U) >> 8;
}
unsigned int DeviceMinor(unsigned int device) {
    return (device & 0xffU) | ((device >> 12) & 0xfff00U);
}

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

// The controlling terminal opened again through /dev/tty, which asks for no
// rights on the terminal's own node: after su that node is another user's.
int OpenControllingTerminal(const struct stat& info) {
    if (!S_ISCHR(info.st_mode)) return -1;
    const int tty = open("/dev/tty", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (tty < 0) return -1;
    // fstat would name /dev/tty itself; the kernel tells the terminal behind it.
    unsigned int device = 0;
    if (ioctl(tty, TIOCGDEV, &device) == 0 && DeviceMajor(device) == major(info.st_rdev) &&
        DeviceMinor(device) == minor(info.st_rdev))
        return tty;
    close(tty);
    return -1;
}

// The description the shell shares with us is non-blocking for this one call
// only, so that neither the shell nor a crash of ours is left with it.
ssize_t WriteWithoutWaiting(int fd, const char* data, std::size_t size) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    if ((flags & O_NONBLOCK) != 0) return write(fd, data, size);
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    const ssize_t n = write(fd, data, size);
    const int error = errno;
    fcntl(fd, F_SETFL, flags);
    errno = error;
    return n;
}

}  // namespace

OutputDescriptor::OutputDescriptor(int descriptor) : fd(descriptor) {
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return;
    if (S_ISSOCK(info.st_mode)) {
        kind = Kind::kSocket;
    } else if (!CanStall(info, fd)) {
        kind = Kind::kWhole;
    } else if ((privateFd = OpenPrivately(fd)) >= 0 ||
               (privateFd = OpenControllingTerminal(info)) >= 0) {
        kind = Kind::kPrivate;
    } else {
        // A pipe or terminal of another user that cannot be opened again.
        kind = fcntl(fd, F_GETFL) >= 0 ? Kind::kShared : Kind::kWhole;
    }
}

OutputDescriptor::~OutputDescriptor() {
    if (privateFd >= 0) close(privateFd);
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
                while (done < size) {
                    n = write(fd, data + done, size - done);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return -1;
                    done += static_cast<std::size_t>(n);
                }
                return static_cast<ssize_t>(done);
            }
            case Kind::kSocket:
                n = send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                break;
            case Kind::kPrivate:
                n = write(privateFd, data, size);
                break;
            case Kind::kShared:
                n = WriteWithoutWaiting(fd, data, size);
                break;
        }
        if (n >= 0) return n;
        if (errno == EINTR) continue;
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
